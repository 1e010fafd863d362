// What a host needs to read the library's results: the error codes with their
// texts (events carry them; LastError holds one), and the bounds SendPacket
// enforces on a packet's code and payload.
#pragma once
#include "engine/limits.h"
#include "foundation/errors.h"
