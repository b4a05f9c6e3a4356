// The histograms the view renders measure: those of the picture on screen, for the left
// column's scopes, and the Scanner's analysis with the histograms its tone curve draws.
#pragma once

#include <memory>
#include <optional>

#include "app/view_display.hpp"
#include "film_simulation/scan_analysis.hpp"
#include "gpu/histogram.hpp"
#include "sidebar/controls/ctl.hpp"

namespace tintaver::app {

// The scan histograms: the histograms of the picture on screen (made, or on their way
// from the device to replace them), the Scanner's analysis that renders fill while it is
// shown, the analysed input last read from it and the histograms made of that.
class ViewHistograms {
 public:
  const std::optional<film_simulation::OutputAnalysis>& shown() const { return shown_; }
  // The analysis a render that measures is handed.
  const std::shared_ptr<film_simulation::ScanAnalysisRequest>& analysis() const { return scan_analysis_; }
  bool scan_pending() const { return scan_analysis_->pending(); }
  // The Scanner's histograms, refreshed from the analysis last published.
  const std::shared_ptr<const sidebar::ScanHistograms>& scan_histograms();

  // The histograms of a picture put on screen: made, or on their way (replacing the
  // shown ones once they arrive); a device picture that did not measure leaves the
  // shown ones as they are.
  void take(ShownPicture& picture);
  // The histograms of the look on screen, on their way from a draft whose picture is
  // not shown.
  void await(std::optional<gpu::HistogramPair> pending) { pending_ = std::move(pending); }
  // The histograms of a host picture put on screen, counted here.
  void count(const film_simulation::Rgba8& frame);
  // Polls the histograms on their way, never waiting: arrived, they replace the shown
  // ones and become the Scanner's analysis. Whether the window needs another frame.
  bool poll();
  // Nothing on screen to measure.
  void clear();
  // A new picture: what was measured of the previous one goes.
  void forget();

 private:
  std::optional<film_simulation::OutputAnalysis> shown_;
  std::optional<gpu::HistogramPair> pending_;
  std::shared_ptr<film_simulation::ScanAnalysisRequest> scan_analysis_ =
      std::make_shared<film_simulation::ScanAnalysisRequest>();
  std::shared_ptr<const film_simulation::Histogram> scan_seen_;
  std::shared_ptr<const sidebar::ScanHistograms> scan_histograms_;
};

}  // namespace tintaver::app
