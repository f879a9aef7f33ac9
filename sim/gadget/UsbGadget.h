#pragma once

#include <cstdint>
#include <string>

namespace QuellonSim
{
/** One USB device on the kernel's gadget side, made through configfs: a full-speed HID
        function with 64-byte input and output reports on a vendor usage page, under Vantorel's
        vendor id. Bound to a device controller (a UDC: dummy_udc.N in the test guests), it
        appears to the host side of that controller as a device plugged into its port; unbound,
        as a device unplugged. Its ids can change only while it is unbound, as a unit's change
        when it restarts into another mode. Needs root and the usb_f_hid module. */
class UsbGadget
{
public:
    struct Identity
    {
        uint16_t vendorId = 0, productId = 0, releaseNumber = 0;
        std::string serialNumber; // empty: the device reports none
    };

    /** Creates the gadget's tree, unbound; throws std::runtime_error when configfs refuses. */
    explicit UsbGadget (const std::string& name);
    /** Unbinds and removes the tree. */
    ~UsbGadget();

    void setIdentity (const Identity& identity);
    /** Plugs it into the controller's port; false (with the reason in errno) when that fails. */
    bool bind (const std::string& controller);
    void unbind();
    bool isBound() const noexcept { return ! boundTo.empty(); }
    const std::string& getController() const noexcept { return boundTo; }

    /** The device side's node, /dev/hidgN, through which reports go to and come from the host. */
    std::string deviceNode() const;

    UsbGadget (const UsbGadget&) = delete;
    UsbGadget& operator= (const UsbGadget&) = delete;

private:
    std::string pathOf (const std::string& relative) const { return root + "/" + relative; }
    void write (const std::string& relative, const std::string& value) const;
    void makeFolder (const std::string& relative) const;
    void removeTree() const;

    std::string root;
    std::string boundTo;
};
} // namespace QuellonSim
