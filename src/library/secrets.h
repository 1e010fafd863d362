// The holders a host keeps passwords and keys in before handing them to the
// facade: they wipe their bytes when freed, so a secret does not outlive its use.
#pragma once
#include "foundation/secret.h"
