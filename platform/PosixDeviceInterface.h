#pragma once

#include "platform/DeviceInterface.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::platform {

// Device interfaces on Linux. The device paths of a class are the entries of
// the folder $TAVREL_DEVICE_DIR/{guid}/ (else /dev/tavrel/{guid}/, where a
// udev rule links the sensor's node), sorted by name, index 0 first. An entry
// is either a report character device (hidraw: one report per read or write)
// or a Unix SOCK_SEQPACKET socket (one report per message), as the simulated
// sensor offers.
//
// Only what nobody but this user and root can have put there is used
// (platform/UserOwned.h): the device folder and the class folder must each be
// no link, belong to this user or root and let nobody else write in them, and
// are read through the descriptors that were checked; an entry counts only
// when its device (or, for a socket, the process serving it) belongs to this
// user or root. A refused folder is an invalid set with EACCES; what is
// refused is said once on standard error.
//
// Error codes are errno values, 0 for success; nothing here throws. An index
// past the last present interface gives ENODEV.

std::filesystem::path DeviceClassFolder(const Guid& interfaceClass);

// The present interfaces of one class, listed at construction. A class with
// no folder is a valid, empty set; a folder that cannot be read, or is
// refused, is an invalid set with the error of the attempt.
class CDeviceInterfaceClass {
public:
    CDeviceInterfaceClass(const Guid& interfaceClass, int& error) noexcept;
    ~CDeviceInterfaceClass();
    CDeviceInterfaceClass(const CDeviceInterfaceClass&) = delete;
    CDeviceInterfaceClass& operator=(const CDeviceInterfaceClass&) = delete;

    bool Valid() const { return valid_; }
    const Guid& InterfaceClass() const { return guid_; }
    size_t Count() const { return names_.size(); }
    const std::string& Path(size_t i) const { return paths_[i]; }
    // The entry's name in the class folder, and that folder as it was checked:
    // an interface is opened through them, never again by its path.
    const std::string& Name(size_t i) const { return names_[i]; }
    int Folder() const { return folder_; }

private:
    Guid guid_;
    bool valid_ = false;
    int folder_ = -1;
    std::vector<std::string> names_;
    std::vector<std::string> paths_;
};

// One interface of a class, by index. The class object must outlive it.
class CDeviceInterface {
public:
    CDeviceInterface(const CDeviceInterfaceClass& cls, unsigned index, int& error) noexcept;
    CDeviceInterface(const CDeviceInterface&) = delete;
    CDeviceInterface& operator=(const CDeviceInterface&) = delete;

    // The device path, or nullptr when the interface was not found.
    const char* GetDevicePath() const { return found_ ? path_.c_str() : nullptr; }
    // Its position in the class, valid when found.
    unsigned Index() const { return index_; }

private:
    const CDeviceInterfaceClass& class_;
    bool found_ = false;
    unsigned index_ = 0;
    std::string path_;
};

// Opens the index-th interface of the class for reading and writing reports.
std::unique_ptr<ReportDevice> OpenDeviceInterface(const Guid& interfaceClass, unsigned index, int& error) noexcept;

// Whether the index-th interface of the class is present; opens nothing.
bool DeviceInterfacePresent(const Guid& interfaceClass, unsigned index, int& error) noexcept;

// The seam for components, on the functions above.
class PosixDeviceInterfaces final : public DeviceInterfaces {
public:
    std::unique_ptr<ReportDevice> OpenDeviceInterface(const Guid& interfaceClass, unsigned index,
                                                      int& error) override;
    bool DeviceInterfacePresent(const Guid& interfaceClass, unsigned index, int& error) override;
};

}  // namespace tavrel::platform
