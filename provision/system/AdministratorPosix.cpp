/*
 * Tests the effective user id, not the real one.
 */
#include "provision/system/Administrator.h"

#include <unistd.h>

bool runningAsAdministrator() { return geteuid() == 0; }
