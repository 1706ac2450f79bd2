#pragma once
// The console handler that InterruptHold registers on Windows: what the
// system calls on Ctrl+C, Ctrl+Break, the console's closing, a sign-out or
// a shutdown. Named here so that the tests can call it as the system
// would, since wine sends no console event.
#include <windows.h>

BOOL WINAPI interruptHoldConsoleEvent(DWORD event);
