// The chunked compressed format, chunk by chunk, for hosts that stream data of
// any size (CSockLib's CompressData works on one byte array in memory).
#pragma once
#include "compress/qvdef.h"
