#include "app/view_histograms.hpp"

#include "app/panel_facts.hpp"

namespace tintaver::app {

const std::shared_ptr<const sidebar::ScanHistograms>& ViewHistograms::scan_histograms() {
  // The device's counts come with the replies (`poll`): the slot is read without
  // polling, so that a render's pair stays in it until its worker takes it.
  const film_simulation::ScanAnalysisRequest::Published published = scan_analysis_->published();
  if (published.input != scan_seen_) {
    scan_seen_ = published.input;
    if (auto histograms = app::scan_histograms(published)) scan_histograms_ = std::move(histograms);
  }
  return scan_histograms_;
}

void ViewHistograms::take(ShownPicture& picture) {
  if (picture.pending_histogram) {
    pending_ = std::move(picture.pending_histogram);
    return;
  }
  if (!picture.histogram) return;
  shown_ = std::move(picture.histogram);
  pending_.reset();
}

void ViewHistograms::count(const film_simulation::Rgba8& frame) {
  pending_.reset();
  shown_ = film_simulation::display_histogram(frame);
}

bool ViewHistograms::poll() {
  if (!pending_) return false;
  const std::optional<gpu::PolledHistograms> arrived = gpu::poll_histograms(*pending_);
  if (!arrived) return true;
  // The scanner's output counts are the picture's; its input's and output's counts are
  // also the Scanner's analysis.
  film_simulation::OutputAnalysis shown;
  shown.luminance = *arrived->second;
  if (arrived->rgb) shown.rgb = film_simulation::RgbHistogram{*arrived->rgb};
  shown_ = shown;
  film_simulation::ScanAnalysisRequest::Published published = scan_analysis_->published();
  published.input = arrived->first;
  published.output_luminance = arrived->second;
  if (arrived->rgb) published.output_rgb = std::make_shared<const film_simulation::RgbHistogram>(shown.rgb);
  scan_analysis_->take_in(std::move(published));
  pending_.reset();
  return true;
}

void ViewHistograms::clear() {
  shown_.reset();
  pending_.reset();
}

void ViewHistograms::forget() {
  scan_analysis_ = std::make_shared<film_simulation::ScanAnalysisRequest>();
  scan_seen_.reset();
  scan_histograms_.reset();
  shown_.reset();
  pending_.reset();
}

}  // namespace tintaver::app
