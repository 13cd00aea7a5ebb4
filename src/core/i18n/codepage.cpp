#include "core/i18n/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "core/i18n/error.h"

namespace steelyard::i18n {
namespace {

const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);  // iconv_open's failure value
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// "utf-8", "UTF8" and "utf_8" all name UTF-8; iconv is just as lenient.
bool isUtf8Name(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return folded == "UTF8";
}

bool isAsciiName(std::string_view name) {
  return name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII";
}

// Length of the well-formed UTF-8 sequence at p, or 1 when there is none, so
// that lossy mode replaces one whole character, or one bad byte, at a time.
size_t utf8SequenceLength(const unsigned char* p, size_t left) {
  const unsigned char b = p[0];
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  if (left < len || p[1] < lo || p[1] > hi) return 1;
  for (size_t i = 2; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 1;
  return len;
}

// One open conversion direction, owned by one thread.
class Converter {
 public:
  Converter(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {
    cd_ = iconv_open(to_.c_str(), from_.c_str());
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (cd_ != kFailed) iconv_close(cd_);
  }
  bool ok() const { return cd_ != kFailed; }

  std::string run(std::string_view in, Conversion mode) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    std::string out(std::max<size_t>(in.size() * 2, 16), '\0');
    size_t outPos = 0;
    char* inPtr = const_cast<char*>(in.data());  // iconv's signature; it never writes there
    size_t inLeft = in.size();
    bool flushing = false;
    for (;;) {
      char* outPtr = out.data() + outPos;
      size_t outLeft = out.size() - outPos;
      const size_t r = flushing ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                : iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      const int err = errno;
      outPos = static_cast<size_t>(outPtr - out.data());
      if (r != static_cast<size_t>(-1)) {
        if (flushing) break;
        flushing = true;  // input done; emit any closing shift sequence
        continue;
      }
      if (err == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      const size_t offset = in.size() - inLeft;
      if ((err != EILSEQ && err != EINVAL) || mode == Conversion::Strict) {
        // Reading into UTF-8 can only fail on the input: name the code page it was read as.
        if (isUtf8Name(to_))
          throw Exception::fromCatalog(mainconsts::Id::sys_codepage_read_error, from_,
                                       static_cast<int>(offset));
        throw Exception::fromCatalog(mainconsts::Id::sys_codepage_error, from_, to_,
                                     static_cast<int>(offset));
      }
      // Lossy: an incomplete sequence can only be at the end, so it goes whole.
      size_t skip = 1;
      if (err == EINVAL)
        skip = inLeft;
      else if (isUtf8Name(from_))
        skip = utf8SequenceLength(reinterpret_cast<const unsigned char*>(inPtr), inLeft);
      const std::string& rep = replacement();
      if (out.size() - outPos < rep.size()) out.resize(out.size() * 2 + rep.size());
      std::memcpy(out.data() + outPos, rep.data(), rep.size());
      outPos += rep.size();
      inPtr += skip;
      inLeft -= skip;
    }
    out.resize(outPos);
    return out;
  }

 private:
  // The target's replacement character, worked out once per converter.
  const std::string& replacement() {
    if (!replacement_) {
      if (isUtf8Name(to_)) {
        replacement_ = std::string(kUtf8Replacement);
      } else {
        replacement_ = "?";
        Converter question("UTF-8", to_);
        if (question.ok()) {
          try {
            replacement_ = question.run("?", Conversion::Strict);
          } catch (const Exception&) {
            // keep the plain byte
          }
        }
      }
    }
    return *replacement_;
  }

  std::string from_, to_;
  iconv_t cd_ = kFailed;
  std::optional<std::string> replacement_;
};

// Per-thread descriptors: no locking on the conversion path. Bounded, since a
// long-running thread that meets many code-page names must not grow forever.
Converter& converterFor(std::string_view from, std::string_view to) {
  thread_local std::unordered_map<std::string, std::unique_ptr<Converter>> cache;
  std::string key;
  key.reserve(from.size() + to.size() + 1);
  key.append(from).push_back('\0');
  key.append(to);
  if (auto it = cache.find(key); it != cache.end()) return *it->second;
  auto conv = std::make_unique<Converter>(std::string(from), std::string(to));
  if (!conv->ok()) {
    const bool fromKnown = Converter(std::string(from), "UTF-8").ok();
    throw Exception::fromCatalog(mainconsts::Id::sys_codepage_unknown, std::string(fromKnown ? to : from));
  }
  if (cache.size() >= 16) cache.clear();
  return *cache.emplace(std::move(key), std::move(conv)).first->second;
}

struct Setting {
  std::shared_mutex lock;
  std::string name;  // empty: the locale's code page
};

Setting& setting() {
  static Setting s;
  return s;
}

}  // namespace

std::string localeCodePage() {
  // newlocale + nl_langinfo_l reads the environment's LC_CTYPE exactly as
  // setlocale(LC_CTYPE, "") would, without changing the process locale under
  // other threads.
  static const std::string cached = [] {
    std::string codeset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
      if (const char* cs = nl_langinfo_l(CODESET, loc)) codeset = cs;
      freelocale(loc);
    }
    if (codeset.empty() || isAsciiName(codeset)) codeset = "UTF-8";
    return codeset;
  }();
  return cached;
}

std::string systemCodePage() {
  auto& s = setting();
  std::shared_lock guard(s.lock);
  if (!s.name.empty()) return s.name;
  guard.unlock();
  return localeCodePage();
}

bool isKnownCodePage(std::string_view name) {
  // Suffixes such as //TRANSLIT or //IGNORE would override the chosen mode.
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  Converter in(std::string(name), "UTF-8"), out("UTF-8", std::string(name));
  if (!in.ok() || !out.ok()) return false;
  // Files are split and quoted on ASCII bytes: UTF-16 or EBCDIC cannot serve.
  static const std::string kAscii = [] {
    std::string s = "\t\r\n";
    for (char c = ' '; c <= '~'; ++c) s += c;
    return s;
  }();
  try {
    return out.run(kAscii, Conversion::Strict) == kAscii;
  } catch (const Exception&) {
    return false;
  }
}

void setSystemCodePage(std::string_view name) {
  if (!name.empty() && !isKnownCodePage(name))
    throw Exception::fromCatalog(mainconsts::Id::sys_codepage_unknown, std::string(name));
  auto& s = setting();
  std::unique_lock guard(s.lock);
  s.name = std::string(name);
}

std::string convert(std::string_view text, std::string_view fromCodePage, std::string_view toCodePage,
                    Conversion mode) {
  if (fromCodePage.find('/') != std::string_view::npos)
    throw Exception::fromCatalog(mainconsts::Id::sys_codepage_unknown, std::string(fromCodePage));
  if (toCodePage.find('/') != std::string_view::npos)
    throw Exception::fromCatalog(mainconsts::Id::sys_codepage_unknown, std::string(toCodePage));
  return converterFor(fromCodePage, toCodePage).run(text, mode);
}

std::string toSystem(std::string_view utf8, Conversion mode) {
  return convert(utf8, "UTF-8", systemCodePage(), mode);
}

std::string fromSystem(std::string_view bytes, Conversion mode) {
  return convert(bytes, systemCodePage(), "UTF-8", mode);
}

}  // namespace steelyard::i18n
