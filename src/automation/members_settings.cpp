// The settings properties. The facade keeps them in the engine, where each
// connection reads them when it needs them.
#include "automation/member_scope.h"
#include "automation/text.h"
#include "library/sock_lib.h"

namespace corvex {

using automation::FromBstr;
using automation::ToBstr;

// One helper serves every text getter: getter points to a const CSockLib member returning UTF-16
// text and is called on the owned facade with the .* operator, so get_PublicKey, for example,
// passes &CSockLib::PublicKey.
HRESULT TSocketLibrary::GetTextSetting(BSTR* value, std::u16string (CSockLib::*getter)() const) {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    // The facade's text is converted to a new BSTR inside the guard; if either step fails, value
    // stays null.
    return Member([&] { *value = ToBstr(((*library_).*getter)()); });
}

// A put has no out pointer, so its only early answers come from Member; FromBstr converts the
// incoming BSTR inside the guard, so its failure becomes the HRESULT.
HRESULT TSocketLibrary::PutTextSetting(BSTR value, void (CSockLib::*setter)(const std::u16string&)) {
    return Member([&] { ((*library_).*setter)(FromBstr(value)); });
}

// This is the long variant of the getter: the facade's int32_t becomes the LONG result, or 0 when
// the call is refused or fails.
HRESULT TSocketLibrary::GetLongSetting(LONG* value, std::int32_t (CSockLib::*getter)() const) {
    if (value == nullptr) return E_POINTER;
    *value = 0;
    return Member([&] { *value = ((*library_).*getter)(); });
}

// The LONG argument is passed to the int32_t setter as is.
HRESULT TSocketLibrary::PutLongSetting(LONG value, void (CSockLib::*setter)(std::int32_t)) {
    return Member([&] { ((*library_).*setter)(value); });
}

// Each property is one line naming the facade accessor; adding a property means picking a getter
// and, if it is writable, a setter of the matching signature.
HRESULT TSocketLibrary::get_SecurityMode(LONG* Value) { return GetLongSetting(Value, &CSockLib::SecurityMode); }
HRESULT TSocketLibrary::put_SecurityMode(LONG Value) { return PutLongSetting(Value, &CSockLib::SetSecurityMode); }
HRESULT TSocketLibrary::get_PublicKey(BSTR* Value) { return GetTextSetting(Value, &CSockLib::PublicKey); }
HRESULT TSocketLibrary::put_PublicKey(BSTR Value) { return PutTextSetting(Value, &CSockLib::SetPublicKey); }
HRESULT TSocketLibrary::get_PrivateKey(BSTR* Value) { return GetTextSetting(Value, &CSockLib::PrivateKey); }
HRESULT TSocketLibrary::put_PrivateKey(BSTR Value) { return PutTextSetting(Value, &CSockLib::SetPrivateKey); }
HRESULT TSocketLibrary::get_SecretKey(BSTR* Value) { return GetTextSetting(Value, &CSockLib::SecretKey); }
HRESULT TSocketLibrary::put_SecretKey(BSTR Value) { return PutTextSetting(Value, &CSockLib::SetSecretKey); }
HRESULT TSocketLibrary::get_Fingerprints(BSTR* Value) { return GetTextSetting(Value, &CSockLib::Fingerprints); }
HRESULT TSocketLibrary::put_Fingerprints(BSTR Value) { return PutTextSetting(Value, &CSockLib::SetFingerprints); }
// LastError has only a getter, so it is read-only through this object; the facade's value is
// returned as it stands.
HRESULT TSocketLibrary::get_LastError(LONG* Value) { return GetLongSetting(Value, &CSockLib::LastError); }
// LocalIPList is likewise read-only.
HRESULT TSocketLibrary::get_LocalIPList(BSTR* Value) { return GetTextSetting(Value, &CSockLib::LocalIPList); }
HRESULT TSocketLibrary::get_ClientAddress(BSTR* Value) { return GetTextSetting(Value, &CSockLib::ClientAddress); }
HRESULT TSocketLibrary::put_ClientAddress(BSTR Value) { return PutTextSetting(Value, &CSockLib::SetClientAddress); }
HRESULT TSocketLibrary::get_ServerAddress(BSTR* Value) { return GetTextSetting(Value, &CSockLib::ServerAddress); }
HRESULT TSocketLibrary::put_ServerAddress(BSTR Value) { return PutTextSetting(Value, &CSockLib::SetServerAddress); }
HRESULT TSocketLibrary::get_SocksServer(BSTR* Value) { return GetTextSetting(Value, &CSockLib::SocksServer); }
HRESULT TSocketLibrary::put_SocksServer(BSTR Value) { return PutTextSetting(Value, &CSockLib::SetSocksServer); }
HRESULT TSocketLibrary::get_SocksPort(LONG* Value) { return GetLongSetting(Value, &CSockLib::SocksPort); }
HRESULT TSocketLibrary::put_SocksPort(LONG Value) { return PutLongSetting(Value, &CSockLib::SetSocksPort); }
HRESULT TSocketLibrary::get_SocksUsername(BSTR* Value) { return GetTextSetting(Value, &CSockLib::SocksUsername); }
HRESULT TSocketLibrary::put_SocksUsername(BSTR Value) { return PutTextSetting(Value, &CSockLib::SetSocksUsername); }
HRESULT TSocketLibrary::get_SocksPassword(BSTR* Value) { return GetTextSetting(Value, &CSockLib::SocksPassword); }
HRESULT TSocketLibrary::put_SocksPassword(BSTR Value) { return PutTextSetting(Value, &CSockLib::SetSocksPassword); }
// SocksVersion is a long setting like SocksPort; which values it accepts is up to the facade.
HRESULT TSocketLibrary::get_SocksVersion(LONG* Value) { return GetLongSetting(Value, &CSockLib::SocksVersion); }
HRESULT TSocketLibrary::put_SocksVersion(LONG Value) { return PutLongSetting(Value, &CSockLib::SetSocksVersion); }

}  // namespace corvex
