/*
 * Names the operators' group on Windows, as a static string.
 */
#include "app/LoginFile.h"

const char* operatorGroup() { return "RFID Station"; }
