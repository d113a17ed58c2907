#pragma once

#include "domain/models/version_control_model.h"
#include "framework/cubit.h"
#include "kavel_processing/models/kavel_model.h"

#include <memory>
#include <optional>

enum class KavelStatus { loading, initial, noDevice, bootloader };

// The state of a Kavel instrument's pages: the edited copy they show and the cloud's firmware record.
struct KavelState {
  KavelStatus status = KavelStatus::loading;
  std::shared_ptr<KavelModel> kavel;                   // absent only in the very first state
  std::shared_ptr<const VersionControlModel> version;  // absent only in the very first state
  framework::FlipFlag toggle;

  struct Changes {
    std::shared_ptr<KavelModel> kavel;
    std::optional<KavelStatus> status;
    std::shared_ptr<const VersionControlModel> version;
  };
  KavelState copyWith(const Changes& changes) const {
    KavelState next;
    next.status = changes.status.value_or(status);
    next.kavel = changes.kavel ? changes.kavel : kavel;
    if (!next.kavel) next.kavel = std::make_shared<KavelModel>();
    next.version = changes.version ? changes.version : version;
    if (!next.version) next.version = std::make_shared<const VersionControlModel>();
    next.toggle = toggle.flipped();
    return next;
  }

  // The model is compared as the object it is: the pages edit it in place.
  bool operator==(const KavelState& other) const {
    return status == other.status && kavel == other.kavel && toggle == other.toggle &&
           version == other.version;
  }
};

// No instrument to show: none is current, or the current one is in its bootloader.
inline bool showsNoInstrument(const KavelState& state) {
  return state.status == KavelStatus::noDevice || state.status == KavelStatus::bootloader;
}
