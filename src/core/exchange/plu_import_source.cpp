/*
 * Reads PLU import records from text files. ImportTextFile streams a file, or text in memory, in
 * 64 KiB chunks and splits lines on CR, LF or CR LF. It moves forward only, restarting from the
 * top when an earlier line is asked for, and decides whether the bytes are UTF-8 or the system
 * code page. TImportPLUFromText decodes each line and splits it into fields by the configured
 * separator or a full-width comma, giving values by item Sequence. TImportPLUFromTextFixWidth
 * keeps raw bytes and cuts values by byte Start and Width, locating ingredients and special
 * information by marker characters. createImportSource chooses between these and a database
 * source.
 */
#include "core/exchange/plu_import_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/exchange/odbc_source.h"
#include "core/i18n/codepage.h"
#include "core/i18n/error.h"

namespace steelyard::exchange {

using mainconsts::Id;

namespace {

// Ends a delimited field alongside the configured separator.
constexpr std::string_view kFullWidthComma = "\xEF\xBC\x8C";  // "，"
constexpr std::string_view kLineBreak = "\r\n";

bool isBlank(std::string_view text) {
  // An empty line counts as blank too, since all_of over no characters is true.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// Code pages of two-byte characters whose second byte can be an ASCII
// character such as "@" or "|": a marker is only found on a character start.
bool isDoubleByteCodePage(std::string name) {
  // Upper-cased and matched as a substring, so names such as "cp936" or "gbk" are recognised.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string_view dbcs : {"GBK", "936", "GB2312", "GB18030", "BIG5", "950", "EUC-CN", "EUC-KR", "949",
                                "SJIS", "SHIFT_JIS", "932"})
    if (name.find(dbcs) != std::string::npos) return true;
  return false;
}

// Byte length of the character at bytes[pos] in the file's code page.
std::size_t characterLength(std::string_view bytes, std::size_t pos, bool doubleByte) {
  const auto b = static_cast<unsigned char>(bytes[pos]);
  // Bytes below 0x81 are single characters; any higher byte starts a multi-byte character.
  if (!doubleByte || b < 0x81) return 1;
  // GB18030 four-byte sequences carry a digit as their second byte.
  if (pos + 3 < bytes.size() && bytes[pos + 1] >= '0' && bytes[pos + 1] <= '9') return 4;
  // The min keeps a lead byte at the end of the line from stepping past it.
  return std::min<std::size_t>(2, bytes.size() - pos);
}

// Positions of the characters of `line` (code page bytes) at which `marker`
// starts / which are one of `chars`; npos when none.
std::size_t findOnCharacter(std::string_view line, std::string_view marker, bool doubleByte) {
  // An empty marker never matches, so an unset marker means "not present".
  if (marker.empty()) return std::string_view::npos;
  // Stepping whole characters keeps a trailing byte that equals the marker from matching.
  for (std::size_t pos = 0; pos < line.size(); pos += characterLength(line, pos, doubleByte))
    if (line.substr(pos).starts_with(marker)) return pos;
  return std::string_view::npos;
}

}  // namespace

char importSeparator(std::int32_t splitterIndex) {
  static constexpr std::array<char, 15> kSeparators = {',', '@', '#', '$',  '&', '!',  '%', '^',
                                                       '*', '|', '/', '\\', '~', '\t', ' '};
  // Any index outside 0..14, negative ones included, falls back to the comma.
  return splitterIndex >= 0 && splitterIndex < 15 ? kSeparators[static_cast<std::size_t>(splitterIndex)]
                                                  : ',';
}

std::string splitterToLineBreaks(std::string_view text, std::string_view splitter) {
  // An empty splitter leaves the text unchanged.
  if (splitter.empty()) return std::string(text);
  const auto sameIgnoringCase = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  std::string out;
  out.reserve(text.size());
  // Matches are taken left to right without overlap: "salt|sugar" with splitter "|" gives "salt",
  // CR LF, "sugar", and splitter "br" also matches "BR".
  for (std::size_t pos = 0; pos < text.size();) {
    if (text.size() - pos >= splitter.size() &&
        std::equal(splitter.begin(), splitter.end(), text.begin() + static_cast<std::ptrdiff_t>(pos),
                   sameIgnoringCase)) {
      out += kLineBreak;
      pos += splitter.size();
    } else {
      out += text[pos++];
    }
  }
  return out;
}

// ---- text file -------------------------------------------------------------

namespace {

// Bounds the memory used per file, whatever the file size.
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool systemCodePageIsUtf8() {
  std::string page = i18n::systemCodePage();
  // Dashes and underscores are dropped so "utf-8", "UTF_8" and "utf8" all compare equal to UTF8.
  std::erase_if(page, [](char c) { return c == '-' || c == '_'; });
  for (char& c : page) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return page == "UTF8";
}

}  // namespace

ImportTextFile::ImportTextFile(const std::string& fileName, bool firstIgnore)
    : name_(fileName), firstIgnore_(firstIgnore) {
  fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    // A missing file gets its own message; other open failures report the system reason.
    if (errno == ENOENT) throw Exception::fromCatalog(Id::err_message_sourcefile_notexists);
    throw Exception::fromCatalog(Id::sys_file_open_error, fileName, std::strerror(errno));
  }
  struct stat st {};
  // Opening a folder read-only succeeds on POSIX, so folders are rejected here. If fstat itself
  // fails, reading goes ahead.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    throw Exception::fromCatalog(Id::err_import_source_folder, fileName);
  }
  buffer_.resize(kChunkBytes);
  try {
    // restart reads the first line; the destructor does not run for a throwing constructor, so the
    // descriptor is closed here.
    restart();
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

ImportTextFile::ImportTextFile(std::string text, std::string name, bool firstIgnore)
    : name_(std::move(name)), memory_(std::move(text)), firstIgnore_(firstIgnore) {
  // fd_ stays -1, which selects memory_ in nextChunk.
  restart();
}

ImportTextFile::~ImportTextFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string_view ImportTextFile::nextChunk() {
  // In-memory text comes back whole on the first call; later calls return empty, which ends the
  // input.
  if (fd_ < 0) {
    const std::string_view rest = std::string_view(memory_).substr(offset_);
    offset_ = memory_.size();
    return rest;
  }
  ssize_t n = 0;
  // Interrupted reads are retried; a read of 0 bytes gives an empty chunk and so the end of the
  // file.
  do {
    n = ::read(fd_, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw Exception::fromCatalog(Id::sys_file_read_error, name_, std::strerror(errno));
  offset_ += static_cast<std::size_t>(n);
  return {buffer_.data(), static_cast<std::size_t>(n)};
}

// `any` makes a last line without a line break count, while a file ending right after a break
// gives no extra empty line: "a\r\nb" gives "a" and "b", and "a\n" gives only "a".
bool ImportTextFile::readLine() {
  line_.clear();
  bool any = false;
  for (;;) {
    if (chunk_.empty()) {
      chunk_ = nextChunk();
      if (chunk_.empty()) return any;
    }
    // skipLineFeed_ survives a chunk boundary, so a CR at the end of one chunk and an LF at the
    // start of the next end a single line.
    if (std::exchange(skipLineFeed_, false) && chunk_.front() == '\n') {
      chunk_.remove_prefix(1);
      continue;
    }
    any = true;
    const std::size_t end = chunk_.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      line_.append(chunk_);
      chunk_ = {};
      continue;
    }
    line_.append(chunk_.substr(0, end));
    // Only a CR arms the skip; an LF after an LF ends an empty line.
    skipLineFeed_ = chunk_[end] == '\r';
    chunk_.remove_prefix(end + 1);
    return true;
  }
}

void ImportTextFile::restart() {
  if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) < 0)
    throw Exception::fromCatalog(Id::sys_file_read_error, name_, std::strerror(errno));
  offset_ = 0;
  chunk_ = {};
  skipLineFeed_ = false;
  haveLine_ = readLine();
  // A byte-order mark is looked for on the file's first line only, before any ignored first line
  // is dropped; the system code page can also make the file UTF-8.
  utf8_ = line_.starts_with(kUtf8Bom) || systemCodePageIsUtf8();
  if (line_.starts_with(kUtf8Bom)) line_.erase(0, kUtf8Bom.size());
  // Skipping the ignored line here makes index 0 the first data line.
  if (firstIgnore_ && haveLine_) haveLine_ = readLine();
  current_ = 0;
}

std::size_t ImportTextFile::lineCount() {
  if (!count_) {
    if (current_ != 0) restart();
    std::size_t n = 0;
    for (bool more = haveLine_; more; more = readLine()) ++n;
    count_ = n;
    restart();
  }
  return *count_;
}

std::string_view ImportTextFile::line(std::size_t index) {
  // Asking for an earlier line rereads the file from its start, so callers should go in increasing
  // order. line_ is reused, so the returned view lasts only until the next call.
  if (index < current_) restart();
  while (current_ < index && haveLine_) {
    haveLine_ = readLine();
    ++current_;
  }
  return haveLine_ ? std::string_view(line_) : std::string_view();
}

std::string ImportTextFile::decode(std::string_view bytes) const {
  // UTF-8 input goes through the same conversion routine instead of being copied.
  return utf8_ ? i18n::convert(bytes, "UTF-8", "UTF-8") : i18n::fromSystem(bytes);
}

std::string ImportTextFile::encode(std::string_view utf8) const {
  return utf8_ ? std::string(utf8) : i18n::toSystem(utf8);
}

// ---- delimited ---------------------------------------------------------------

TImportPLUFromText::TImportPLUFromText(const store::TImportConfig& config)
    : TImportPLUFromText(config, std::make_unique<ImportTextFile>(config.FileName, config.FirstIgnore)) {}

// config_ is a reference, so the configuration must outlive the source.
TImportPLUFromText::TImportPLUFromText(const store::TImportConfig& config,
                                       std::unique_ptr<ImportTextFile> file)
    : config_(config), file_(std::move(file)), separator_(importSeparator(config.SplitterIndex)) {}

bool TImportPLUFromText::AcceptRecord(std::size_t index) {
  current_ = index;
  // Each byte of a multi-byte UTF-8 character is 0x80 or above, so it can never equal the ASCII
  // separator.
  const std::string line =
      file_->decode(file_->line(index));  // decoded first: split on characters, not bytes
  // Blank lines are skipped: they count as records but write nothing.
  if (isBlank(line)) return false;
  SplitLine(line);
  return true;
}

void TImportPLUFromText::SplitLine(std::string_view line) {
  fieldCount_ = 0;
  const auto nextField = [&]() -> std::string& {
    if (fieldCount_ == fields_.size()) fields_.emplace_back();
    std::string& field = fields_[fieldCount_++];
    field.clear();
    return field;
  };
  std::size_t pos = 0;
  while (true) {
    std::string& field = nextField();
    if (pos < line.size() && line[pos] == '"') {
      // A quoted field: up to the closing quote, "" standing for one quote.
      ++pos;
      bool closed = false;
      while (pos < line.size() && !closed) {
        if (line[pos] == '"') {
          // A quote closes the field unless another quote follows it.
          closed = pos + 1 == line.size() || line[pos + 1] != '"';
          if (!closed) field += '"';
          pos += closed ? 1 : 2;
          continue;
        }
        field += line[pos++];
      }
      if (!closed) throw Exception::fromCatalog(Id::err_import_quote_unclosed);
    }
    // Up to the next separator (the text after a closing quote included).
    while (pos < line.size() && line[pos] != separator_ && !line.substr(pos).starts_with(kFullWidthComma))
      field += line[pos++];
    if (pos >= line.size()) break;
    // Steps past a one-byte separator or the three bytes of the full-width comma.
    pos += line[pos] == separator_ ? 1 : kFullWidthComma.size();
  }
}

bool TImportPLUFromText::GetValue(const store::TImportItem& item, std::string& value) {
  // Sequence is a 0-based field index; a field the line lacks gives no value, so the PLU keeps its
  // stored or default value.
  if (item.Sequence < 0 || static_cast<std::size_t>(item.Sequence) >= fieldCount_) return false;
  const std::string& field = fields_[static_cast<std::size_t>(item.Sequence)];
  if (item.DestFieldName() == "INGRE") {
    value = splitterToLineBreaks(field, config_.IngreSplitter);
  } else if (item.DestFieldName() == "DSC") {
    value = splitterToLineBreaks(field, config_.DscSplitter);
  } else {
    value = field;
  }
  return true;
}

std::string TImportPLUFromText::describeError(std::string_view reason) const {
  // The number reported counts an ignored first line, so it matches the line in the file.
  return Exception::formatCatalog(Id::err_import_line, static_cast<int>(file_->lineNumber(current_)),
                                  std::string(reason));
}

// ---- fixed width -------------------------------------------------------------

TImportPLUFromTextFixWidth::TImportPLUFromTextFixWidth(const store::TImportConfig& config)
    : TImportPLUFromTextFixWidth(config,
                                 std::make_unique<ImportTextFile>(config.FileName, config.FirstIgnore)) {}

// The markers are encoded into the file's code page so they compare byte for byte with undecoded
// lines. The double-byte character stepping is used only for non-UTF-8 files on a double-byte
// system code page.
TImportPLUFromTextFixWidth::TImportPLUFromTextFixWidth(const store::TImportConfig& config,
                                                       std::unique_ptr<ImportTextFile> file)
    : TImportPLUFromText(config, std::move(file)),
      ingreStart_(file_->encode(config.IngreStart)),
      dscStart_(file_->encode(config.DscStart)),
      doubleByte_(!file_->utf8() && isDoubleByteCodePage(i18n::systemCodePage())) {}

bool TImportPLUFromTextFixWidth::AcceptRecord(std::size_t index) {
  current_ = index;
  // The line stays undecoded because Start and Width count bytes. The view lasts until the file's
  // next line() call, and the ingredients marker is located once per record.
  line_ = file_->line(index);  // blank lines are records too
  ingrePos_ = findOnCharacter(line_, ingreStart_, doubleByte_);
  return true;
}

bool TImportPLUFromTextFixWidth::GetValue(const store::TImportItem& item, std::string& value) {
  const bool doubleByte = doubleByte_;
  const std::string& dscStart = dscStart_;
  const std::size_t ingrePos = ingrePos_;
  const std::string_view dest = item.DestFieldName();
  // A negative Start is clamped to 0 for slicing; each branch checks the raw Start itself.
  const auto start = static_cast<std::size_t>(std::max(item.Start, 0));

  if (dest == "PLUNAME") {
    if (item.Start < 0) return false;
    std::string_view name = start < line_.size() ? line_.substr(start) : std::string_view();
    if (ingrePos != std::string_view::npos)
      name = ingrePos > start ? line_.substr(start, ingrePos - start) : "";
    value = file_->decode(name);
    return true;
  }
  if (dest == "INGRE") {
    if (ingrePos == std::string_view::npos) return false;
    // Only one character of the marker is skipped, and each byte of dscStart counts as a marker
    // for special information. In "x@salt@fresh" with both markers "@", the ingredients are
    // "salt".
    const std::string_view rest = line_.substr(ingrePos + characterLength(line_, ingrePos, doubleByte));
    std::size_t dscPos = std::string_view::npos;
    for (std::size_t pos = 0; pos < rest.size() && dscPos == std::string_view::npos;
         pos += characterLength(rest, pos, doubleByte))
      if (dscStart.find(rest[pos]) != std::string::npos) dscPos = pos;
    value = dscPos == std::string_view::npos
                ? file_->decode(rest)
                : splitterToLineBreaks(file_->decode(rest.substr(0, dscPos)), config_.IngreSplitter);
    return true;
  }
  if (dest == "DSC") {
    // The last marker character on a character start; never the ingredients
    // marker itself (both markers default to "@", and a line holding only
    // ingredients has no special information).
    std::size_t dscPos = std::string_view::npos;
    for (std::size_t pos = 0; pos < line_.size(); pos += characterLength(line_, pos, doubleByte))
      if (dscStart.find(line_[pos]) != std::string::npos && pos != ingrePos) dscPos = pos;
    if (dscPos == std::string_view::npos) return false;
    value = splitterToLineBreaks(file_->decode(line_.substr(dscPos + 1)), config_.DscSplitter);
    return true;
  }
  // Other columns need Start >= 0 and Width > 0. In "0001Apple", Start 0 and Width 4 give "0001".
  // substr stops at the line end, and a Start past it gives an empty value that still counts as
  // present.
  if (item.Start < 0 || item.Width <= 0) return false;
  // Every text is stored as UTF-8, whatever column it feeds.
  value =
      file_->decode(start < line_.size() ? line_.substr(start, static_cast<std::size_t>(item.Width)) : "");
  return true;
}

std::unique_ptr<TImportPLUInfoItem> createImportSource(const store::TImportConfig& config) {
  // ImportMode 1 selects the database source before the fixed-width switch is looked at.
  if (config.ImportMode == 1) return std::make_unique<TImportPLUFromDBM>(config);
  if (config.SourceIsWidthed) return std::make_unique<TImportPLUFromTextFixWidth>(config);
  return std::make_unique<TImportPLUFromText>(config);
}

}  // namespace steelyard::exchange
