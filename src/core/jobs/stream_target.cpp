#include "core/jobs/stream_target.h"

#include "core/i18n/error.h"

namespace steelyard::jobs {

StreamTarget StreamTarget::from(const JobValue& value) {
  StreamTarget target;
  if (auto out = value.object<std::ostream>()) {
    target.out_ = out.get();
    target.keepAlive_ = std::move(out);
  } else if (auto memory = value.object<link::MemoryStream>()) {
    target.memory_ = memory.get();
    target.keepAlive_ = std::move(memory);
  }
  return target;
}

void StreamTarget::write(std::span<const std::uint8_t> bytes) {
  if (memory_) {
    memory_->append(bytes);
  } else if (out_) {
    out_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!*out_) throw Exception::fromCatalog(mainconsts::Id::err_message_target_write_error);
  } else {
    throw Exception::fromCatalog(mainconsts::Id::err_message_no_target_stream);
  }
}

void StreamTarget::flush() {
  if (out_) {
    out_->flush();
    if (!*out_) throw Exception::fromCatalog(mainconsts::Id::err_message_target_write_error);
  }
}

}  // namespace steelyard::jobs
