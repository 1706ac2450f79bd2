/*
 * Here the client belongs to the set-up, so nothing is skipped.
 */
#include "support/FirebirdClientRequired.h"

void requireFirebirdClient() {}
