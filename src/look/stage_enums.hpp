// The written names of the enumerations that the stage settings records hold. The
// types belong to the stages; they are named here so that the persisted form can
// write and read them like every other enumeration.
#pragma once

#include "film_simulation/lut_params.hpp"
#include "film_simulation/stages/bands/qualifier.hpp"
#include "film_simulation/stages/enlarger/enlarger_settings.hpp"
#include "film_simulation/stages/exposure/exposure_settings.hpp"
#include "film_simulation/stages/grain/grain_settings.hpp"
#include "film_simulation/stages/optical/optical_settings.hpp"
#include "film_simulation/stages/scanner/scanner_settings.hpp"
#include "film_simulation/stages/spectral/spectral_settings.hpp"
#include "look/enums.hpp"

namespace tintaver::look {

using film_simulation::AutoExposureMethod;
using film_simulation::Axis;
using film_simulation::DiffusionFamily;
using film_simulation::GrainStatistics;
using film_simulation::GrainTexture;
using film_simulation::InputCompression;
using film_simulation::LutInterpolation;
using film_simulation::LutResolution;
using film_simulation::NegativeOutput;
using film_simulation::PerceptualSpace;

TINTAVER_ENUM_NAMES(AutoExposureMethod, "Median", "CenterWeighted");
TINTAVER_ENUM_NAMES(InputCompression, "Off", "TowardLocus");
TINTAVER_ENUM_NAMES(LutResolution, "Small", "Medium", "Large", "Huge");
TINTAVER_ENUM_NAMES(LutInterpolation, "Trilinear", "Tetrahedral");
TINTAVER_ENUM_NAMES(GrainStatistics, "Exact", "Fast", "Gaussian");
TINTAVER_ENUM_NAMES(GrainTexture, "WholeField", "GrainOnly");
TINTAVER_ENUM_NAMES(DiffusionFamily, "Glimmerglass", "BlackProMist", "ProMist", "CineBloom");
TINTAVER_ENUM_NAMES(NegativeOutput, "Print", "ScanInverted", "ScanRaw");
TINTAVER_ENUM_NAMES(PerceptualSpace, "Oklab", "Cam16Ucs");
TINTAVER_ENUM_NAMES(Axis, "Lightness", "Chroma", "Hue");

}  // namespace tintaver::look
