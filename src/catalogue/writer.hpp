// The "catalogue-writer" thread: takes the looks and ratings the frame produces, keeps
// the newest per picture, and writes whatever has gathered in one transaction, so the
// main thread never waits on the database.
#pragma once

#include <optional>
#include <thread>
#include <utility>

#include "catalogue/catalogue.hpp"
#include "util/channel.hpp"

namespace tintaver::catalogue {

inline constexpr std::string_view kWriterTarget = "tintaver::catalogue::writer";

using FrameMessage = std::pair<FrameId, Frame>;

class CatalogueWriter {
 public:
  static CatalogueWriter start(SharedCatalogue catalogue);
  CatalogueWriter(CatalogueWriter&&) = default;
  CatalogueWriter& operator=(CatalogueWriter&&) = default;
  ~CatalogueWriter() { close(); }

  // Queues the frame without blocking; without a writer the frame is dropped.
  static void save_look(CatalogueWriter* writer, const FrameId& id, Frame frame);
  // Ends the queue and waits until every queued frame is written.
  void close();

 private:
  CatalogueWriter(Channel<FrameMessage>::Sender sender, std::thread thread)
      : sender_(std::move(sender)), thread_(std::move(thread)) {}

  std::optional<Channel<FrameMessage>::Sender> sender_;
  std::thread thread_;
};

}  // namespace tintaver::catalogue
