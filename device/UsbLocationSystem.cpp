// Where a device sits, asked of the operating system: linked with the system's hidapi
// (QuellonSystemHid), never with the simulated Quellon, which answers for its own units.

#include "device/UsbLocation.h"

#if JUCE_WINDOWS
#include <windows.h>

// initguid.h first: devpkey.h then defines the property keys in this file, not just declares them.
#include <initguid.h>

#include <devpkey.h>

#include <cfgmgr32.h>

#include <vector>

#if defined(__MINGW32__)
// In cfgmgr32.lib since Windows Vista, but not declared by mingw-w64's header.
extern "C" CMAPI CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW (LPCWSTR pszDeviceInterface,
                                                                     const DEVPROPKEY* PropertyKey,
                                                                     DEVPROPTYPE* PropertyType,
                                                                     PBYTE PropertyBuffer,
                                                                     PULONG PropertyBufferSize,
                                                                     ULONG ulFlags);
#endif
#endif

namespace UsbLocation
{
#if JUCE_WINDOWS
namespace
{
    using Bytes = std::vector<BYTE>;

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

    juce::String interfaceInstanceId (const juce::String& interfacePath)
    {
        return firstString (fetch ([&] (BYTE* data, ULONG* size)
                                   {
                                       DEVPROPTYPE type = 0;
                                       return CM_Get_Device_Interface_PropertyW (interfacePath.toWideCharPointer(), &DEVPKEY_Device_InstanceId, &type, data, size, 0); }));
    }

    juce::String nodeString (DEVINST node, const DEVPROPKEY& key)
    {
        return firstString (fetch ([&] (BYTE* data, ULONG* size)
                                   {
                                       DEVPROPTYPE type = 0;
                                       return CM_Get_DevNode_PropertyW (node, &key, &type, data, size, 0); }));
    }

    juce::String registryString (DEVINST node, ULONG property)
    {
        return firstString (fetch ([&] (BYTE* data, ULONG* size)
                                   { return CM_Get_DevNode_Registry_PropertyW (node, property, nullptr, data, size, 0); }));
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
            if (isUsbDevice (nodeString (node, DEVPKEY_Device_InstanceId)))
            {
                const auto path = nodeString (node, DEVPKEY_Device_LocationPaths);
                return path.isNotEmpty() ? path : registryString (node, CM_DRP_LOCATION_INFORMATION);
            }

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
