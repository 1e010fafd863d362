/*
 * Reports no type information on this platform: a count of zero, and any request fails.
 */
#include "automation/type_info.h"

namespace corvex::automation {

UINT TypeInfoCount() { return 0; }

HRESULT LoadTypeInfo(ITypeInfo** info) {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
}

}  // namespace corvex::automation
