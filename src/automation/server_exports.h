// The four entry points of the in-process server, declared as the system
// declares them.
#pragma once
#include "corvex/com.h"

#ifdef _WIN32
#define CORVEX_EXPORT
#define STDAPICALLTYPE_CORVEX STDAPICALLTYPE
#else
#define CORVEX_EXPORT __attribute__((visibility("default")))
#define STDAPICALLTYPE_CORVEX
#endif

extern "C" {
CORVEX_EXPORT HRESULT STDAPICALLTYPE_CORVEX DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
CORVEX_EXPORT HRESULT STDAPICALLTYPE_CORVEX DllCanUnloadNow();
CORVEX_EXPORT HRESULT STDAPICALLTYPE_CORVEX DllRegisterServer();
CORVEX_EXPORT HRESULT STDAPICALLTYPE_CORVEX DllUnregisterServer();
}
