/* A stand-in for cfgmgr32.dll, for the tests under Wine only (never shipped).

   Wine 8.0's cfgmgr32 has no CM_Get_Device_Interface_PropertyW and only a stub for
   CM_Get_Device_Interface_ListW, so hidapi's Windows back end cannot start there. This DLL
   answers those from SetupAPI, which Wine does implement, and hands every other function the
   programs and hidapi use to setupapi.dll, where Wine's own cfgmgr32 sends them too
   (cfgmgr32.def). It is loaded from beside a copy of a program with
   WINEDLLOVERRIDES="cfgmgr32=n,b". */

#define _CFGMGR32_ /* define these functions here rather than import them */

#include <windows.h>

#include <initguid.h>

#include <cfgmgr32.h>
#include <devpkey.h>
#include <objbase.h>
#include <setupapi.h>

CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW (LPCWSTR interfacePath, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer, PULONG bufferSize, ULONG flags);

static void* allocate (SIZE_T size) { return HeapAlloc (GetProcessHeap(), HEAP_ZERO_MEMORY, size); }

static void release (void* memory)
{
    if (memory != NULL)
        HeapFree (GetProcessHeap(), 0, memory);
}

static BOOL sameKey (const DEVPROPKEY* a, const DEVPROPKEY* b)
{
    return a->pid == b->pid && IsEqualGUID (&a->fmtid, &b->fmtid);
}

/* The device element behind an interface of the set, and the interface's path (to be
   released) when asked for. Detail data is asked for with a buffer of the size it wants:
   not every SetupAPI fills in the device element on the call that only asks for the size. */
static BOOL interfaceDevice (HDEVINFO devices, SP_DEVICE_INTERFACE_DATA* interfaceData, SP_DEVINFO_DATA* device, WCHAR** path)
{
    DWORD size = 0;
    SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail;
    BOOL found;

    SetupDiGetDeviceInterfaceDetailW (devices, interfaceData, NULL, 0, &size, NULL);
    if (size < sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return FALSE;

    detail = allocate (size);
    if (detail == NULL)
        return FALSE;

    detail->cbSize = sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    device->cbSize = sizeof (SP_DEVINFO_DATA);
    found = SetupDiGetDeviceInterfaceDetailW (devices, interfaceData, detail, size, NULL, device);

    if (found && path != NULL)
    {
        const SIZE_T bytes = (lstrlenW (detail->DevicePath) + 1) * sizeof (WCHAR);
        *path = allocate (bytes);
        found = *path != NULL;
        if (found)
            CopyMemory (*path, detail->DevicePath, bytes);
    }

    release (detail);
    return found;
}

/* The device's instance id, to be released; NULL if it cannot be told. */
static WCHAR* instanceId (HDEVINFO devices, SP_DEVINFO_DATA* device)
{
    DWORD length = 0;
    WCHAR* id;

    SetupDiGetDeviceInstanceIdW (devices, device, NULL, 0, &length);
    if (length == 0)
        return NULL;

    id = allocate ((length + 1) * sizeof (WCHAR));
    if (id != NULL && ! SetupDiGetDeviceInstanceIdW (devices, device, id, length, NULL))
    {
        release (id);
        id = NULL;
    }

    return id;
}

/* Hands a property's value over the way the configuration manager does: the size and the
   type always, the value only when it fits. */
static CONFIGRET giveProperty (DEVPROPTYPE valueType, const void* value, ULONG valueSize, DEVPROPTYPE* type, PBYTE buffer, PULONG bufferSize)
{
    const ULONG room = *bufferSize;

    *type = valueType;
    *bufferSize = valueSize;

    if (buffer == NULL || room < valueSize)
        return CR_BUFFER_SMALL;

    CopyMemory (buffer, value, valueSize);
    return CR_SUCCESS;
}

/* The interface class named at the end of an interface path: "\\?\hid#...#{4d1e55b2-...}",
   perhaps followed by a reference string. */
static BOOL interfaceClassOf (LPCWSTR interfacePath, GUID* interfaceClass)
{
    WCHAR text[39]; /* {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx} and its NUL */
    const int guidLength = ARRAYSIZE (text) - 1;
    const WCHAR* last = NULL;
    const WCHAR* at;

    for (at = interfacePath; *at != 0; ++at)
        if (at[0] == L'#' && at[1] == L'{')
            last = at + 1;

    if (last == NULL || lstrlenW (last) < guidLength)
        return FALSE;

    CopyMemory (text, last, guidLength * sizeof (WCHAR));
    text[guidLength] = 0;
    return SUCCEEDED (CLSIDFromString (text, interfaceClass));
}

/* Finds an interface by its path among those of its class, present or not. Not with
   SetupDiOpenDeviceInterfaceW: Wine 8 only has it as a stub. On success the set is the
   caller's to destroy. */
static BOOL findInterface (LPCWSTR interfacePath, HDEVINFO* devices, SP_DEVICE_INTERFACE_DATA* interfaceData, SP_DEVINFO_DATA* device)
{
    GUID interfaceClass;
    DWORD index;

    if (! interfaceClassOf (interfacePath, &interfaceClass))
        return FALSE;

    *devices = SetupDiGetClassDevsW (&interfaceClass, NULL, NULL, DIGCF_DEVICEINTERFACE);
    if (*devices == INVALID_HANDLE_VALUE)
        return FALSE;

    ZeroMemory (interfaceData, sizeof (*interfaceData));
    interfaceData->cbSize = sizeof (*interfaceData);

    for (index = 0; SetupDiEnumDeviceInterfaces (*devices, NULL, &interfaceClass, index, interfaceData); ++index)
    {
        WCHAR* path = NULL;
        BOOL same;

        ZeroMemory (device, sizeof (*device));
        if (! interfaceDevice (*devices, interfaceData, device, &path))
            continue;

        same = lstrcmpiW (path, interfacePath) == 0;
        release (path);
        if (same)
            return TRUE;
    }

    SetupDiDestroyDeviceInfoList (*devices);
    *devices = INVALID_HANDLE_VALUE;
    return FALSE;
}

CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW (LPCWSTR interfacePath, const DEVPROPKEY* key, DEVPROPTYPE* type, PBYTE buffer, PULONG bufferSize, ULONG flags)
{
    HDEVINFO devices = INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA interfaceData;
    SP_DEVINFO_DATA device;
    CONFIGRET result = CR_NO_SUCH_VALUE;

    if (interfacePath == NULL || key == NULL || type == NULL || bufferSize == NULL || (buffer == NULL && *bufferSize != 0))
        return CR_INVALID_POINTER;
    if (flags != 0)
        return CR_INVALID_FLAG;

    if (! findInterface (interfacePath, &devices, &interfaceData, &device))
        return CR_NO_SUCH_DEVICE_INTERFACE;

    if (sameKey (key, &DEVPKEY_Device_InstanceId))
    {
        WCHAR* id = instanceId (devices, &device);
        if (id != NULL)
            result = giveProperty (DEVPROP_TYPE_STRING, id, (lstrlenW (id) + 1) * sizeof (WCHAR), type, buffer, bufferSize);
        release (id);
    }
    else if (sameKey (key, &DEVPKEY_DeviceInterface_ClassGuid))
    {
        result = giveProperty (DEVPROP_TYPE_GUID, &interfaceData.InterfaceClassGuid, sizeof (GUID), type, buffer, bufferSize);
    }
    else if (sameKey (key, &DEVPKEY_DeviceInterface_Enabled))
    {
        const DEVPROP_BOOLEAN enabled = (interfaceData.Flags & SPINT_ACTIVE) != 0 ? DEVPROP_TRUE : DEVPROP_FALSE;
        result = giveProperty (DEVPROP_TYPE_BOOLEAN, &enabled, sizeof (enabled), type, buffer, bufferSize);
    }

    SetupDiDestroyDeviceInfoList (devices);
    return result;
}

/* The interfaces of a class as one list of paths, each ended by a NUL and the whole by one
   more: written into list as far as capacity (in characters) allows, and its whole length
   given in needed. Only those of one device when deviceId is given. */
static CONFIGRET interfaceList (const GUID* interfaceClass, LPCWSTR deviceId, ULONG flags, WCHAR* list, ULONG capacity, ULONG* needed)
{
    const DWORD present = (flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) != 0 ? 0 : DIGCF_PRESENT;
    HDEVINFO devices;
    SP_DEVICE_INTERFACE_DATA interfaceData;
    DWORD index;
    ULONG length = 0;

    if (interfaceClass == NULL || needed == NULL)
        return CR_INVALID_POINTER;
    if ((flags & ~CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) != 0)
        return CR_INVALID_FLAG;

    devices = SetupDiGetClassDevsW (interfaceClass, NULL, NULL, DIGCF_DEVICEINTERFACE | present);
    if (devices == INVALID_HANDLE_VALUE)
        return CR_FAILURE;

    ZeroMemory (&interfaceData, sizeof (interfaceData));
    interfaceData.cbSize = sizeof (interfaceData);

    for (index = 0; SetupDiEnumDeviceInterfaces (devices, NULL, interfaceClass, index, &interfaceData); ++index)
    {
        SP_DEVINFO_DATA device;
        WCHAR* path = NULL;
        BOOL wanted;
        ULONG pathLength;

        ZeroMemory (&device, sizeof (device));
        if (! interfaceDevice (devices, &interfaceData, &device, &path))
            continue;

        wanted = TRUE;
        if (deviceId != NULL && deviceId[0] != 0)
        {
            WCHAR* id = instanceId (devices, &device);
            wanted = id != NULL && lstrcmpiW (id, deviceId) == 0;
            release (id);
        }

        pathLength = lstrlenW (path) + 1;
        if (wanted && list != NULL && length + pathLength < capacity)
            CopyMemory (list + length, path, pathLength * sizeof (WCHAR));
        if (wanted)
            length += pathLength;

        release (path);
    }

    SetupDiDestroyDeviceInfoList (devices);

    if (list != NULL && length < capacity)
        list[length] = 0;
    *needed = length + 1;
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW (PULONG length, LPGUID interfaceClass, DEVINSTID_W deviceId, ULONG flags)
{
    if (length == NULL)
        return CR_INVALID_POINTER;

    *length = 0;
    return interfaceList (interfaceClass, deviceId, flags, NULL, 0, length);
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListW (LPGUID interfaceClass, DEVINSTID_W deviceId, PWCHAR list, ULONG capacity, ULONG flags)
{
    ULONG needed = 0;
    CONFIGRET result;

    if (list == NULL || capacity == 0)
        return CR_INVALID_POINTER;

    result = interfaceList (interfaceClass, deviceId, flags, list, capacity, &needed);
    if (result != CR_SUCCESS)
        return result;

    if (needed > capacity)
    {
        list[0] = 0; /* a list cut short would read as a whole one */
        return CR_BUFFER_SMALL;
    }

    return CR_SUCCESS;
}
