// Type information of ISocketLibrary for IDispatch::GetTypeInfo. On Windows it
// comes from the type library embedded in the server (resource 1); the Linux
// stand-in has no type libraries, so callers work from names and DISPIDs.
#pragma once
#include "corvex/com.h"

namespace corvex::automation {

// 1 when type information is available, else 0.
UINT TypeInfoCount();
// ISocketLibrary's type information (the caller releases it).
HRESULT LoadTypeInfo(ITypeInfo** info);

}  // namespace corvex::automation
