#pragma once

#include "shared/TObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

namespace platform {
class IniFile;
class SharedMapping;
class SharedMutex;
}  // namespace platform
using TMemIniFile = platform::IniFile;

class TShareManBase;
class MutexGate;

// A named, typed shared variable of 1 to 128 elements, kept in its own block of
// shared memory: byte 0 the change counter, byte 1 the identifier, then the
// elements packed little-endian. Every process of the group that creates a
// variable with the same section, name, type code and count sees the same
// values. Reads fetch the shared value; signalled writes are announced to the
// group, silent (X) writes are not. Before its process activates sharing a
// variable has no block: it keeps its values locally and writes them out,
// signalled, at the first poll.
//
// Constructed only through a typed class; registers with the process's share
// manager when the manager is inactive (a variable made while sharing is
// active stays inert: count 0, reads 0, drops writes).
class TShareVarBase : public TObject {
public:
    ~TShareVarBase() override;

    // Identity. The setters take effect only while the manager exists and is
    // inactive: a variable's identity is fixed once sharing is active.
    virtual std::string GetVarType() const;  // "Boo", "Int", "Flo", "Dou"; "" for the base
    virtual int SizeOfValue() const;         // element size in bytes; 0 for the base
    const std::string& SecName() const { return secName_; }
    void SetSecName(const std::string& name);
    const std::string& VarName() const { return varName_; }
    void SetVarName(const std::string& name);
    int VarCount() const { return varCount_; }
    void SetVarCount(int n);  // clamped to 1..128; the values become zeros
    uint8_t ID() const;       // the block's identifier byte, 0 without block
    uint8_t Count() const { return ownCounter_; }
    bool Saveable() const { return saveable_; }
    void SetSaveable(bool saveable) { saveable_ = saveable; }
    // The settings-file key: VarName + VarType + VarCount in decimal.
    std::string SettingKey() const;

    // Passed to the process's manager (empty, false or 0 without one).
    std::string GrpName() const;
    void SetGrpName(const std::string& name);
    bool Master() const;
    void SetMaster(bool master);
    int RegisterCount() const;
    bool GetActive() const;
    void SetActive(bool active);
    int GetMasterCount() const;  // 1 while this process is active and the group has a master
    int GetSlaveCount() const;   // the group's slave count while this process is active
    bool GetDirty() const;
    void SetDirty(bool dirty);

    // Events; Sender is the variable.
    TNotifyEvent OnChange;
    TNotifyEvent OnPoll;
    TNotifyEvent OnActiveChange;
    TNotifyEvent OnMasterChange;

    // Element accessors. A variable answers only those of its own type; the
    // others read 0 and write nothing. An index outside 0..VarCount-1 reads 0
    // and writes nothing.
    virtual bool GetValueBoolA(int i);
    virtual void SetValueBoolA(int i, bool v);
    virtual void SetValueBoolXA(int i, bool v);
    virtual int32_t GetValueIntA(int i);
    virtual void SetValueIntA(int i, int32_t v);
    virtual void SetValueIntXA(int i, int32_t v);
    virtual float GetValueFloatA(int i);
    virtual void SetValueFloatA(int i, float v);
    virtual void SetValueFloatXA(int i, float v);
    virtual double GetValueDoubleA(int i);
    virtual void SetValueDoubleA(int i, double v);
    virtual void SetValueDoubleXA(int i, double v);

    // Element 0.
    bool ValueBool() { return GetValueBoolA(0); }
    void SetValueBool(bool v) { SetValueBoolA(0, v); }
    void SetValueBoolX(bool v) { SetValueBoolXA(0, v); }
    int32_t ValueInt() { return GetValueIntA(0); }
    void SetValueInt(int32_t v) { SetValueIntA(0, v); }
    void SetValueIntX(int32_t v) { SetValueIntXA(0, v); }
    float ValueFloat() { return GetValueFloatA(0); }
    void SetValueFloat(float v) { SetValueFloatA(0, v); }
    void SetValueFloatX(float v) { SetValueFloatXA(0, v); }
    double ValueDouble() { return GetValueDoubleA(0); }
    void SetValueDouble(double v) { SetValueDoubleA(0, v); }
    void SetValueDoubleX(double v) { SetValueDoubleXA(0, v); }

    // Settings file: element 0 under [SecName] SettingKey().
    virtual void LoadIni(TMemIniFile* file);
    virtual void SaveIni(TMemIniFile* file);
    virtual int TestIni(TMemIniFile* file);  // 1 when the entry differs or is missing

    // Called by the share manager.
    virtual void DoMasterAllocate(uint8_t& counter);
    virtual void DoSlaveAllocate();
    virtual void DoDeAllocate();
    virtual void DoSignalChange();
    // Writes out what is pending; what cannot be written now stays pending.
    virtual void ClearPendingWrite();
    // Before the master leaves a group whose objects were removed, to join the
    // one made anew: takes every element from the old block, still mapped,
    // and keeps it to be written into the new block, unannounced, at the
    // first poll after joining.
    void CarryValuesOver();
    void DoSignalPoll();
    void DoSignalActiveChange();
    void DoSignalMasterChange();
    bool GetPendingWrite() const { return pendingWrite_; }
    bool HasBlock() const { return block_ != nullptr; }
    // Why the last allocation left the variable without its block; empty
    // when it has it, or was never allocated.
    const std::string& OpenFailure() const { return openFailure_; }
    // The names of the block and its mutex after "Mem" and "Mut".
    std::string ObjectSuffix() const;

protected:
    TShareVarBase();
    // Called by the constructor of every typed class, once its element size is
    // known: one zeroed element, and registration with the process's manager
    // unless that manager is active.
    void Init();

    // Element i as SizeOfValue() little-endian bytes. ReadElement fetches the
    // shared element when it may and copies the local one to out; false (and
    // out untouched) without a local element i. WriteElement stores the local
    // element and writes it through, or keeps it pending when there is no
    // block or the mutex could not be had.
    bool ReadElement(int i, uint8_t* out);
    void WriteElement(int i, const uint8_t* in, bool signalled);
    // The same for a number (int32_t, float or double): 0 without element i.
    template <typename T>
    T ReadValue(int i);
    template <typename T>
    void WriteValue(int i, T v, bool signalled);

private:
    // The element storage and its locking, behind ReadElement and WriteElement.
    uint8_t* LocalValuePtr(int i);
    uint8_t* ShareValuePtr(int i);
    void Lock();
    void ReadUnLock();
    void WriteUnLock();
    void WriteUnLockX();
    void SetPendingWrite();  // every element is to be written out, signalled
    void DoClose();

    // Per element: why it is pending.
    enum : uint8_t { kPending = 1, kRetry = 2, kSignal = 4 };

    std::string secName_ = "Sec";
    std::string varName_ = "Var";
    uint8_t ownCounter_ = 0;
    uint8_t* block_ = nullptr;
    bool saveable_ = true;
    std::vector<uint8_t> local_;
    int varCount_ = 0;
    bool pendingWrite_ = false;
    std::unique_ptr<platform::SharedMutex> mutex_;
    // Shared by the variables of this identity in the process, as the mutex is.
    std::shared_ptr<MutexGate> gate_;
    std::unique_ptr<platform::SharedMapping> mapping_;
    uint8_t* shared_ = nullptr;
    bool lockHeld_ = false;
    bool registered_ = false;
    std::string openFailure_;
    std::vector<uint8_t> pendingMask_;  // one entry per element
};

}  // namespace tavrel
