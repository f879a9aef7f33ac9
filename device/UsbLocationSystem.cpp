// Where a device sits, asked of the operating system: linked with the system's hidapi
// (QuellonSystemHid), never with the simulated Quellon, which answers for its own units.

#include "device/UsbLocation.h"

#if JUCE_WINDOWS
#include <windows.h>

// initguid.h first: devpkey.h then defines the property keys in this file, not just declares them.
#include <initguid.h>

#include <devpkey.h>

#include <cfgmgr32.h>
#include <hidclass.h>
#include <setupapi.h>

#include <vector>
#endif

namespace UsbLocation
{
#if JUCE_WINDOWS
namespace
{
    using Bytes = std::vector<BYTE>;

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

    juce::String firstString (const Bytes& buffer)
    {
        return buffer.empty() ? juce::String() : juce::String (reinterpret_cast<const WCHAR*> (buffer.data()));
    }

    /** An interface's path, and its device element in device, from an interface list. The
        detail is asked for with a buffer of the size it wants: on the call that only asks for
        the size, not every SetupAPI fills in the device element. */
    juce::String interfacePathOf (HDEVINFO devices, SP_DEVICE_INTERFACE_DATA& interfaceData, SP_DEVINFO_DATA& device)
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

        return juce::String (detail->DevicePath);
    }

    juce::String deviceInstanceId (HDEVINFO devices, SP_DEVINFO_DATA& device)
    {
        DWORD length = 0;
        SetupDiGetDeviceInstanceIdW (devices, &device, nullptr, 0, &length);

        if (length == 0)
            return {};

        std::vector<WCHAR> id (length + 1, 0);
        return SetupDiGetDeviceInstanceIdW (devices, &device, id.data(), length, nullptr) ? juce::String (id.data()) : juce::String();
    }

    /** The interface's device instance id as SetupAPI tells it, where the configuration
        manager cannot: looked up among the present HID interfaces, the only ones hidapi
        names. Not with SetupDiOpenDeviceInterfaceW, which Wine 8 only has as a stub. */
    juce::String interfaceInstanceIdFromSetupApi (const juce::String& interfacePath)
    {
        const auto devices = SetupDiGetClassDevsW (&GUID_DEVINTERFACE_HID, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);

        if (devices == INVALID_HANDLE_VALUE)
            return {};

        juce::String instanceId;
        SP_DEVICE_INTERFACE_DATA interfaceData {};
        interfaceData.cbSize = sizeof (interfaceData);

        for (DWORD index = 0; instanceId.isEmpty() && SetupDiEnumDeviceInterfaces (devices, nullptr, &GUID_DEVINTERFACE_HID, index, &interfaceData); ++index)
        {
            SP_DEVINFO_DATA device {};
            device.cbSize = sizeof (device);

            if (interfacePathOf (devices, interfaceData, device).equalsIgnoreCase (interfacePath))
                instanceId = deviceInstanceId (devices, device);
        }

        SetupDiDestroyDeviceInfoList (devices);
        return instanceId;
    }

    juce::String interfaceInstanceId (const juce::String& interfacePath)
    {
        if (const auto getProperty = getInterfaceProperty())
        {
            const auto instanceId = firstString (fetch ([&] (BYTE* data, ULONG* size)
                                                        {
                                                            DEVPROPTYPE type = 0;
                                                            return getProperty (interfacePath.toWideCharPointer(), &DEVPKEY_Device_InstanceId, &type, data, size, 0); }));

            if (instanceId.isNotEmpty())
                return instanceId;
        }

        return interfaceInstanceIdFromSetupApi (interfacePath);
    }

    juce::String nodeInstanceId (DEVINST node)
    {
        ULONG length = 0;

        if (CM_Get_Device_ID_Size (&length, node, 0) != CR_SUCCESS || length == 0)
            return {};

        std::vector<WCHAR> id (length + 1, 0);

        if (CM_Get_Device_IDW (node, id.data(), length + 1, 0) != CR_SUCCESS)
            return {};

        return juce::String (id.data());
    }

    juce::String registryString (DEVINST node, ULONG property)
    {
        return firstString (fetch ([&] (BYTE* data, ULONG* size)
                                   { return CM_Get_DevNode_Registry_PropertyW (node, property, nullptr, data, size, 0); }));
    }

    /** The first of the node's location paths, else its location information. */
    juce::String nodeLocation (DEVINST node)
    {
        if (const auto getProperty = getNodeProperty())
        {
            const auto path = firstString (fetch ([&] (BYTE* data, ULONG* size)
                                                  {
                                                      DEVPROPTYPE type = 0;
                                                      return getProperty (node, &DEVPKEY_Device_LocationPaths, &type, data, size, 0); }));

            if (path.isNotEmpty())
                return path;
        }

        const auto path = registryString (node, CM_DRP_LOCATION_PATHS);
        return path.isNotEmpty() ? path : registryString (node, CM_DRP_LOCATION_INFORMATION);
    }

    // "USB\VID_04D8&PID_F0A0\QSIM1000" is the device; "USB\VID_04D8&PID_F0A0&MI_00\..." one
    // function of a composite device; "HID\..." the HID collection below either.
    bool isUsbDevice (const juce::String& instanceId)
    {
        return instanceId.startsWithIgnoreCase ("USB\\") && ! instanceId.containsIgnoreCase ("&MI_");
    }

    juce::String locationOfWindowsInterface (const juce::String& interfacePath)
    {
        const auto instanceId = interfaceInstanceId (interfacePath);
        DEVINST node = 0;

        if (instanceId.isEmpty()
            || CM_Locate_DevNodeW (&node, const_cast<DEVINSTID_W> (instanceId.toWideCharPointer()), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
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

juce::String ofHidPath (const juce::String& hidPath)
{
#if JUCE_LINUX
    // hidapi's hidraw back end names a device by its node, "/dev/hidraw3".
    if (! hidPath.startsWith ("/dev/hidraw"))
        return {};

    return fromSysfs (juce::File ("/sys"), hidPath.fromLastOccurrenceOf ("/", false, false));
#elif JUCE_WINDOWS
    return locationOfWindowsInterface (hidPath);
#else
    juce::ignoreUnused (hidPath);
    return {};
#endif
}
} // namespace UsbLocation
