#pragma once
// Self-saving components: an object that saves or loads its published
// properties as a component stream (TSerialComponent), optionally wrapped in
// the compressed envelope: LE32 uncompressed length, then a zlib stream
// (RFC 1950 header and Adler-32) at level 9 (TSerialComponentZiped).
//
// LoadFromFile and SaveToFile stay silent as the settings files require (a
// missing or damaged file leaves the values as far as they were read; a file
// that cannot be written is left as it was) and answer whether they
// succeeded. Saving replaces the file atomically.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/store/component_stream.h"
#include "core/store/property_table.h"

namespace steelyard::store {

// Settings files larger than this are not read (the largest, logocfg.dat,
// holds 16 pictures below 64 KiB each).
inline constexpr std::size_t kMaxSettingsFileBytes = 64u << 20;

// The envelope of a component stream.
std::vector<std::uint8_t> zipEnvelope(std::span<const std::uint8_t> stream);
// The component stream inside an envelope, or as much of it as could be
// inflated when the envelope is damaged (never more than the declared length
// nor more than kMaxSettingsFileBytes). Raises the read error only when the
// envelope has no length field.
std::vector<std::uint8_t> unzipEnvelope(std::span<const std::uint8_t> envelope);

class TSerialComponent {
 public:
  virtual ~TSerialComponent() = default;

  // The name kept from the last LoadFromFile or SaveToFile.
  const std::string& FileName() const { return fileName_; }
  void setFileName(std::string name) { fileName_ = std::move(name); }

  // The stream given is the component stream (the envelope for a zipped
  // component). Loading raises the read error at a damage; the values read
  // before it stay.
  virtual void LoadFromStream(std::span<const std::uint8_t> stream);
  virtual std::vector<std::uint8_t> SaveToStream() const;

  // Empty name: the kept one. False when the file is missing or damaged
  // (values read before the damage stay) / could not be replaced.
  virtual bool LoadFromFile(const std::string& fileName = {});
  virtual bool SaveToFile(const std::string& fileName = {});

  // LoadFromFile for a load-change-save or a command that shows the file:
  // false when the file is missing (the values stay); a file that exists
  // but cannot be read raises sys_file_open_error, a damaged one
  // err_settings_file_damaged, so that it is never taken for a missing one.
  virtual bool loadFromFileOrRaise(const std::string& fileName);

  // What the last load replaced: a stored value of the right type outside
  // its property's range (ThreadCount 0) loads as the default, and a line
  // here says so (for the run log).
  const std::vector<std::string>& loadNotes() const { return loadNotes_; }

 protected:
  virtual void readComponent(ComponentReader& r) = 0;
  virtual void writeComponent(ComponentWriter& w) const = 0;
  // File mode of a newly written file.
  virtual mode_t fileMode() const { return 0644; }
  // Raises when `stream` (what SaveToStream made) would not load again, so
  // that a save never replaces a file with one no later run can read.
  virtual void readBack(std::span<const std::uint8_t> stream) const = 0;

  std::vector<std::string> loadNotes_;

 private:
  std::string fileName_;
};

class TSerialComponentZiped : public TSerialComponent {
 public:
  void LoadFromStream(std::span<const std::uint8_t> stream) override;
  std::vector<std::uint8_t> SaveToStream() const override;
};

// The usual subclass body: a class with a property table T::properties()
// and a class name streams itself through it.
template <class T, class Base = TSerialComponentZiped>
class TableComponent : public Base {
 protected:
  void readComponent(ComponentReader& r) override {
    ReadOptions options;
    options.notes = &this->loadNotes_;
    store::readComponent(r, T::kClassName, T::properties(), static_cast<T&>(*this), options);
  }
  void writeComponent(ComponentWriter& w) const override {
    store::writeComponent(w, T::kClassName, T::properties(), static_cast<const T&>(*this));
  }
  void readBack(std::span<const std::uint8_t> stream) const override {
    T fresh;
    fresh.LoadFromStream(stream);
  }
};

}  // namespace steelyard::store
