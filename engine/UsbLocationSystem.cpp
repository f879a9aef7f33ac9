// Where a device sits, asked of the operating system: sysfs on Linux, the configuration
// manager and SetupAPI on Windows. The simulated Quellon tells its own units' places.

#include "engine/UsbLocation.h"

#ifdef _WIN32
#include "engine/WideText.h"

#include <windows.h>

// initguid.h first: devpkey.h then defines the property keys in this file, not just declares them.
#include <initguid.h>

#include <devpkey.h>

#include <cfgmgr32.h>
#include <hidclass.h>
#include <setupapi.h>

#include <cwctype>
#include <vector>
#endif

namespace UsbLocation
{
#ifdef _WIN32
namespace
{
    using Bytes = std::vector<BYTE>;

    std::wstring lowerCase (std::wstring text)
    {
        for (auto& c : text)
            c = (wchar_t) std::towlower ((wint_t) c);

        return text;
    }

    bool equalsIgnoringCase (const std::wstring& a, const std::wstring& b)
    {
        return lowerCase (a) == lowerCase (b);
    }

    // The configuration manager's property functions came after Windows XP, and Wine 8's
    // cfgmgr32 still lacks the interface one: bound by name at run time, so that a system
    // without them costs the port, not the start of the program. Everything else here is as
    // old as XP's cfgmgr32 and SetupAPI.
    using GetInterfaceProperty = CONFIGRET (WINAPI*) (LPCWSTR, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE, PULONG, ULONG);
    using GetNodeProperty = CONFIGRET (WINAPI*) (DEVINST, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE, PULONG, ULONG);

    template <typename Function>
    Function configurationManagerFunction (const char* name)
    {
        // The program imports cfgmgr32.dll for the older functions, so it is loaded already.
        const auto module = GetModuleHandleW (L"cfgmgr32.dll");
        const auto address = module != nullptr ? GetProcAddress (module, name) : nullptr;

        // Through void (*)(): GCC takes that one for "any function" and lets it be cast to each.
        return address != nullptr ? reinterpret_cast<Function> (reinterpret_cast<void (*)()> (address)) : nullptr;
    }

    GetInterfaceProperty getInterfaceProperty()
    {
        static const auto function = configurationManagerFunction<GetInterfaceProperty> ("CM_Get_Device_Interface_PropertyW");
        return function;
    }

    GetNodeProperty getNodeProperty()
    {
        static const auto function = configurationManagerFunction<GetNodeProperty> ("CM_Get_DevNode_PropertyW");
        return function;
    }

    /** Calls a configuration manager getter twice: once for the size, once for the value. */
    template <typename Get>
    Bytes fetch (Get get)
    {
        ULONG size = 0;

        if (get (nullptr, &size) != CR_BUFFER_SMALL || size == 0)
            return {};

        Bytes buffer (size + sizeof (WCHAR) * 2, 0); // room for the terminators a list may lack

        if (get (buffer.data(), &size) != CR_SUCCESS)
            return {};

        return buffer;
    }

    std::wstring firstString (const Bytes& buffer)
    {
        return buffer.empty() ? std::wstring() : std::wstring (reinterpret_cast<const WCHAR*> (buffer.data()));
    }

    /** An interface's path, and its device element in device, from an interface list. The
        detail is asked for with a buffer of the size it wants: on the call that only asks for
        the size, not every SetupAPI fills in the device element. */
    std::wstring interfacePathOf (HDEVINFO devices, SP_DEVICE_INTERFACE_DATA& interfaceData, SP_DEVINFO_DATA& device)
    {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW (devices, &interfaceData, nullptr, 0, &size, nullptr);

        if (size < sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            return {};

        std::vector<DWORD> buffer (size / sizeof (DWORD) + 1, 0); // aligned as the structure wants
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*> (buffer.data());
        detail->cbSize = sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_W);

        if (! SetupDiGetDeviceInterfaceDetailW (devices, &interfaceData, detail, size, nullptr, &device))
            return {};

        return detail->DevicePath;
    }

    std::wstring deviceInstanceId (HDEVINFO devices, SP_DEVINFO_DATA& device)
    {
        DWORD length = 0;
        SetupDiGetDeviceInstanceIdW (devices, &device, nullptr, 0, &length);

        if (length == 0)
            return {};

        std::vector<WCHAR> id (length + 1, 0);
        return SetupDiGetDeviceInstanceIdW (devices, &device, id.data(), length, nullptr) ? std::wstring (id.data()) : std::wstring();
    }

    /** The interface's device instance id as SetupAPI tells it, where the configuration
        manager cannot: looked up among the present HID interfaces, the only ones hidapi
        names. Not with SetupDiOpenDeviceInterfaceW, which Wine 8 only has as a stub. */
    std::wstring interfaceInstanceIdFromSetupApi (const std::wstring& interfacePath)
    {
        const auto devices = SetupDiGetClassDevsW (&GUID_DEVINTERFACE_HID, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);

        if (devices == INVALID_HANDLE_VALUE)
            return {};

        std::wstring instanceId;
        SP_DEVICE_INTERFACE_DATA interfaceData {};
        interfaceData.cbSize = sizeof (interfaceData);

        for (DWORD index = 0; instanceId.empty() && SetupDiEnumDeviceInterfaces (devices, nullptr, &GUID_DEVINTERFACE_HID, index, &interfaceData); ++index)
        {
            SP_DEVINFO_DATA device {};
            device.cbSize = sizeof (device);

            if (equalsIgnoringCase (interfacePathOf (devices, interfaceData, device), interfacePath))
                instanceId = deviceInstanceId (devices, device);
        }

        SetupDiDestroyDeviceInfoList (devices);
        return instanceId;
    }

    std::wstring interfaceInstanceId (const std::wstring& interfacePath)
    {
        if (const auto getProperty = getInterfaceProperty())
        {
            const auto instanceId = firstString (fetch ([&] (BYTE* data, ULONG* size)
                                                        {
                                                            DEVPROPTYPE type = 0;
                                                            return getProperty (interfacePath.c_str(), &DEVPKEY_Device_InstanceId, &type, data, size, 0); }));

            if (! instanceId.empty())
                return instanceId;
        }

        return interfaceInstanceIdFromSetupApi (interfacePath);
    }

    std::wstring nodeInstanceId (DEVINST node)
    {
        ULONG length = 0;

        if (CM_Get_Device_ID_Size (&length, node, 0) != CR_SUCCESS || length == 0)
            return {};

        std::vector<WCHAR> id (length + 1, 0);

        if (CM_Get_Device_IDW (node, id.data(), length + 1, 0) != CR_SUCCESS)
            return {};

        return id.data();
    }

    std::wstring registryString (DEVINST node, ULONG property)
    {
        return firstString (fetch ([&] (BYTE* data, ULONG* size)
                                   { return CM_Get_DevNode_Registry_PropertyW (node, property, nullptr, data, size, 0); }));
    }

    /** The first of the node's location paths, else its location information. */
    std::wstring nodeLocation (DEVINST node)
    {
        if (const auto getProperty = getNodeProperty())
        {
            const auto path = firstString (fetch ([&] (BYTE* data, ULONG* size)
                                                  {
                                                      DEVPROPTYPE type = 0;
                                                      return getProperty (node, &DEVPKEY_Device_LocationPaths, &type, data, size, 0); }));

            if (! path.empty())
                return path;
        }

        const auto path = registryString (node, CM_DRP_LOCATION_PATHS);
        return ! path.empty() ? path : registryString (node, CM_DRP_LOCATION_INFORMATION);
    }

    // "USB\VID_04D8&PID_F0A0\QSIM1000" is the device; "USB\VID_04D8&PID_F0A0&MI_00\..." one
    // function of a composite device; "HID\..." the HID collection below either.
    bool isUsbDevice (const std::wstring& instanceId)
    {
        const auto id = lowerCase (instanceId);
        return id.rfind (L"usb\\", 0) == 0 && id.find (L"&mi_") == std::wstring::npos;
    }

    std::wstring locationOfWindowsInterface (const std::wstring& interfacePath)
    {
        auto instanceId = interfaceInstanceId (interfacePath);
        DEVINST node = 0;

        if (instanceId.empty()
            || CM_Locate_DevNodeW (&node, instanceId.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
            return {};

        for (;;)
        {
            if (isUsbDevice (nodeInstanceId (node)))
                return nodeLocation (node);

            DEVINST parent = 0;

            if (CM_Get_Parent (&parent, node, 0) != CR_SUCCESS)
                return {};

            node = parent;
        }
    }
} // namespace
#endif

std::string ofHidPath (const std::string& hidPath)
{
#ifdef __linux__
    // hidapi's hidraw back end names a device by its node, "/dev/hidraw3".
    const std::string nodeFolder = "/dev/";

    if (hidPath.rfind (nodeFolder + "hidraw", 0) != 0)
        return {};

    return fromSysfs ("/sys", hidPath.substr (hidPath.find_last_of ('/') + 1));
#elif defined(_WIN32)
    return WideText::toUtf8 (locationOfWindowsInterface (WideText::fromUtf8 (hidPath)));
#else
    (void) hidPath;
    return {};
#endif
}
} // namespace UsbLocation
