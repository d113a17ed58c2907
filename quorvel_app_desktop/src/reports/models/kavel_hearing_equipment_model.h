#pragma once

#include <QString>
#include <vector>

#include <nlohmann/json.hpp>

// A hearing protector with its attenuation data and, after a report's PDF run, the levels of the
// report's test without and with it. Every band list holds one value per octave band, 125 Hz to 8 kHz.
struct KavelHearingEquipmentModel {
  static constexpr std::size_t kBandCount = 7;

  struct Args {
    QString ca;
    QString manufacturer;
    double nRRsf = 0.0;
    QString name;
    QString standard;
    std::vector<double> noiseReduction = std::vector<double>(kBandCount, 0.0);
    std::vector<double> nps = std::vector<double>(kBandCount, 0.0);
    std::vector<double> npsP = std::vector<double>(kBandCount, 0.0);
    double npsPTotal = 0.0;
    double npsTotal = 0.0;
    std::vector<double> standardDeviation = std::vector<double>(kBandCount, 0.0);
  };
  explicit KavelHearingEquipmentModel(Args args);

  QString ca;
  QString manufacturer;
  QString name;
  std::vector<double> noiseReduction;
  std::vector<double> nps;
  std::vector<double> npsP;
  double npsPTotal = 0.0;
  double npsTotal = 0.0;
  double nRRsf = 0.0;
  std::vector<double> standardDeviation;
  QString standard;

  // The catalogue's None row ("N/A" certificate or manufacturer).
  bool isNone() const { return ca == QLatin1String("N/A") || manufacturer == QLatin1String("N/A"); }

  nlohmann::ordered_json toJson() const;
  // Lenient inside: missing or null keys take their defaults; a value of another type throws.
  static KavelHearingEquipmentModel fromJson(const nlohmann::ordered_json& map);
  KavelHearingEquipmentModel clone() const { return fromJson(toJson()); }

  bool operator==(const KavelHearingEquipmentModel&) const = default;
};
