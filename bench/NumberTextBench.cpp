// Number text against the standard library, on the same values in one run: writing seven
// significant digits, and reading the texts the formatter writes back.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "recordtext/NumberText.h"

namespace {

using qzx::Single;

// Finite Singles spread over the whole range by their bit patterns, and values such as the
// settings file holds: small whole numbers and short decimals.
std::vector<Single> wholeRangeSingles() {
  // The fixed seed gives each run of one build the same values, so its figures can be set beside
  // those of an earlier run.
  std::mt19937 random{2024};
  std::uniform_int_distribution<std::uint32_t> bits{0, 0xFFFFFFFF};
  std::vector<Single> values;
  while (values.size() < 4096) {
    // Uniform bit patterns spread the exponents evenly, so tiny and huge magnitudes come up as
    // often as ordinary ones; a uniform choice by value would put about half the numbers in the
    // top power of two. An exponent field of all ones is an infinity or NaN, about one draw in
    // 256, and is drawn again, so the set still ends with 4096 values.
    const auto value = std::bit_cast<Single>(bits(random));
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

std::vector<Single> settingsSingles() {
  std::mt19937 random{11};
  std::uniform_int_distribution<int> whole{0, 2000};
  std::uniform_int_distribution<int> hundredths{0, 99999};
  std::vector<Single> values;
  for (int i = 0; i < 2048; ++i) {
    values.push_back(static_cast<Single>(whole(random)));
    // A draw of 1234 becomes 12.34, and the largest, 99999, becomes 999.99. Whole numbers and
    // decimals alternate, 4096 values in all, as many as in the other set.
    values.push_back(static_cast<Single>(hundredths(random)) / 100.0f);
  }
  return values;
}

// Both sets are built on the first call and then kept. The benchmarks fetch their reference before
// the timed loop, so the building is not measured.
const std::vector<Single>& valuesOf(int set) {
  static const std::vector<Single> whole = wholeRangeSingles();
  static const std::vector<Single> settings = settingsSingles();
  return set == 0 ? whole : settings;
}

// The texts the formatter writes for the values, each with a NUL after it for strtod.
const std::vector<std::string>& textsOf(int set) {
  static const std::vector<std::string> texts[2] = {
      [] {
        std::vector<std::string> t;
        // The string owns a copy of the characters, since the NumberText made here is gone at the
        // end of the statement.
        for (const Single v : valuesOf(0)) t.emplace_back(qzx::formatSingle(v).view().substr(0));
        return t;
      }(),
      [] {
        std::vector<std::string> t;
        for (const Single v : valuesOf(1)) t.emplace_back(qzx::formatSingle(v).view().substr(0));
        return t;
      }()};
  // The set is used directly as an index, so it must be 0 or 1.
  return texts[set];
}

// The formatter's own text keeps the blank of the sign place; the field text has none.
std::string_view fieldText(const std::string& text) {
  std::string_view view = text;
  // At most one blank goes, and only from the front: " 12.5" becomes "12.5" while "-5" stays
  // whole. The view therefore still ends at the string's NUL, and it is valid only as long as the
  // string is.
  if (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  return view;
}

void setLabel(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "whole range" : "settings values"); }

void BM_formatSingle(benchmark::State& state) {
  const std::vector<Single>& values = valuesOf(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (const Single v : values) {
      const qzx::NumberText text = qzx::formatSingle(v);
      benchmark::DoNotOptimize(text);
    }
  // One iteration covers the whole set, so the rate comes out per value and not per pass.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
  setLabel(state);
}

void BM_snprintf_6E(benchmark::State& state) {
  const std::vector<Single>& values = valuesOf(static_cast<int>(state.range(0)));
  char buffer[32];
  for (auto _ : state)
    for (const Single v : values) {
      // One digit before the point and six after it make the seven significant digits. The
      // returned length alone would not keep the characters written, hence the memory clobber
      // after it.
      benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.6E", static_cast<double>(v)));
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
  setLabel(state);
}

void BM_to_chars_scientific_6(benchmark::State& state) {
  const std::vector<Single>& values = valuesOf(static_cast<int>(state.range(0)));
  char buffer[32];
  for (auto _ : state)
    for (const Single v : values) {
      benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 6));
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
  setLabel(state);
}

void BM_parseSingle(benchmark::State& state) {
  const std::vector<std::string>& texts = textsOf(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (const std::string& text : texts) {
      // The trimming is inside the timed loop here and in both library readers, so each side of
      // the comparison pays for it.
      const std::string_view field = fieldText(text);
      benchmark::DoNotOptimize(
          qzx::parseSingle(qzx::Bytes{reinterpret_cast<const qzx::Byte*>(field.data()), field.size()}));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  setLabel(state);
}

// strtod is given no length and stops at the NUL behind the field.
void BM_strtod(benchmark::State& state) {
  const std::vector<std::string>& texts = textsOf(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (const std::string& text : texts)
      benchmark::DoNotOptimize(static_cast<Single>(std::strtod(fieldText(text).data(), nullptr)));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  setLabel(state);
}

void BM_from_chars(benchmark::State& state) {
  const std::vector<std::string>& texts = textsOf(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (const std::string& text : texts) {
      // from_chars does not skip leading white space, so the sign place's blank has to be gone
      // before the call.
      const std::string_view field = fieldText(text);
      // The text is read as a double and then narrowed to Single, as with strtod.
      double value = 0;
      std::from_chars(field.data(), field.data() + field.size(), value);
      benchmark::DoNotOptimize(static_cast<Single>(value));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  setLabel(state);
}

}  // namespace

// The arguments become the name endings "/0" and "/1", by which the table of ratios looks up its
// medians; a pair with a name it cannot find is left out of the table.
BENCHMARK(BM_formatSingle)->Arg(0)->Arg(1);
BENCHMARK(BM_snprintf_6E)->Arg(0)->Arg(1);
BENCHMARK(BM_to_chars_scientific_6)->Arg(0)->Arg(1);
BENCHMARK(BM_parseSingle)->Arg(0)->Arg(1);
BENCHMARK(BM_strtod)->Arg(0)->Arg(1);
BENCHMARK(BM_from_chars)->Arg(0)->Arg(1);
