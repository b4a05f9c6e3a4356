#include "catalogue/writer.hpp"

#include <pthread.h>

#include <map>

#include "util/log.hpp"
#include "util/stop.hpp"

namespace tintaver::catalogue {
namespace {

// Names the calling thread; Linux keeps 15 characters, and a name that will not
// take is no reason to stop.
void name_this_thread(std::string_view name) {
  const std::string shown(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), shown.c_str());
}

// One batch: the message that woke the thread and every one already waiting, the
// newest frame per picture.
FrameBatch gather_looks(FrameMessage first, Channel<FrameMessage>::Receiver& receiver) {
  std::map<FrameId, Frame> newest;
  newest.insert_or_assign(first.first, std::move(first.second));
  while (auto more = receiver.try_receive()) newest.insert_or_assign(more->first, std::move(more->second));
  return FrameBatch(std::make_move_iterator(newest.begin()), std::make_move_iterator(newest.end()));
}

void run_catalogue_writer(Channel<FrameMessage>::Receiver receiver, SharedCatalogue catalogue) {
  name_this_thread("catalogue-writer");
  while (auto message = receiver.receive()) {
    const FrameBatch batch = gather_looks(std::move(*message), receiver);
    if (auto written = catalogue->write_frames(batch); !written)
      log::warn(kWriterTarget, "{}", written.message());
  }
}

}  // namespace

CatalogueWriter CatalogueWriter::start(SharedCatalogue catalogue) {
  auto [sender, receiver] = Channel<FrameMessage>::make();
  std::thread thread;
  try {
    thread = std::thread(run_catalogue_writer, std::move(receiver), std::move(catalogue));
  } catch (const std::system_error&) {
    stop("a thread for the catalogue writer");
  }
  return CatalogueWriter(std::move(sender), std::move(thread));
}

void CatalogueWriter::save_look(CatalogueWriter* writer, const FrameId& id, Frame frame) {
  if (!writer || !writer->sender_) return;
  if (!writer->sender_->send(FrameMessage{id, std::move(frame)}))
    log::warn(kWriterTarget, "the catalogue writer is gone; a look was not saved");
}

void CatalogueWriter::close() {
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tintaver::catalogue
