/*
 * Names the operators' group on POSIX systems, as a static string.
 */
#include "app/LoginFile.h"

const char* operatorGroup() { return "rfid-station"; }
