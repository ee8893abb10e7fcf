// sealkit against OpenSSL's DES, doing the same work in the same run.
//
// Per call, sealkit derives its round keys afresh; so the OpenSSL side of
// each pair does DES_set_key_unchecked and then the block encryptions of that
// call (with the CBC chaining XOR for the MAC). sealkit's side is the export
// itself, including its text parsing and formatting.
//
// After the benchmarks a few lines give ours / OpenSSL from the real time of
// each pair (the median of the repetitions, or the one run when there are no
// repetitions): below 1.00 means sealkit is faster.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "des.h"
#include "sealkit.h"

namespace {

constexpr char kKey[] = "1234567890123456";
DES_cblock kKeyBytes = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56};
constexpr char kBlock[] = "0123456789:;<=>?";
DES_cblock kBlockBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// A row input of 128 characters, with some bytes above 127 as in CP936 text.
std::string RowInput() {
  std::string s = "10" "202400001234" "\xD2\xA9\xC6\xB7" "5" "2024-03-01 08:30:00" "X0001" "1560" "200" "3120";
  while (s.size() < 128) s += '0';
  return s;
}
const std::string kInput = RowInput();

void GenMac128_sealkit(benchmark::State &state) {
  char mac[9];
  for (auto _ : state) {
    benchmark::DoNotOptimize(gen_mac(kKey, kInput.c_str(), mac));
    benchmark::ClobberMemory();
  }
}

void GenMac128_openssl(benchmark::State &state) {
  const unsigned char *data = reinterpret_cast<const unsigned char *>(kInput.data());
  const size_t len = kInput.size();
  for (auto _ : state) {
    DES_key_schedule ks;
    DES_set_key_unchecked(&kKeyBytes, &ks);
    DES_cblock chain = {0};
    for (size_t off = 0; off < len; off += 8) {
      for (size_t i = 0; i < 8 && off + i < len; ++i) chain[i] ^= data[off + i];
      DES_ecb_encrypt(&chain, &chain, &ks, DES_ENCRYPT);
    }
    benchmark::DoNotOptimize(chain);
    benchmark::ClobberMemory();
  }
}

void DESEncrypt_sealkit(benchmark::State &state) {
  char out[17];
  for (auto _ : state) {
    benchmark::DoNotOptimize(DESEncrypt(kKey, kBlock, out));
    benchmark::ClobberMemory();
  }
}

void DESEncrypt_openssl(benchmark::State &state) {
  DES_cblock out;
  for (auto _ : state) {
    DES_key_schedule ks;
    DES_set_key_unchecked(&kKeyBytes, &ks);
    DES_ecb_encrypt(&kBlockBytes, &out, &ks, DES_ENCRYPT);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}

// The two halves on their own, for the record.
void KeySchedule_sealkit(benchmark::State &state) {
  uint64_t key = 0x1234567890123456ull;
  for (auto _ : state) {
    sealkit::KeySchedule ks;
    benchmark::DoNotOptimize(key);
    sealkit::ExpandKey(key, &ks);
    benchmark::DoNotOptimize(ks);
  }
}

void KeySchedule_openssl(benchmark::State &state) {
  for (auto _ : state) {
    DES_key_schedule ks;
    DES_set_key_unchecked(&kKeyBytes, &ks);
    benchmark::DoNotOptimize(ks);
  }
}

void Block_sealkit(benchmark::State &state) {
  sealkit::KeySchedule ks;
  sealkit::ExpandKey(0x1234567890123456ull, &ks);
  uint64_t block = 0x0123456789ABCDEFull;
  for (auto _ : state) {
    block = sealkit::EncryptBlock(ks, block);
    benchmark::DoNotOptimize(block);
  }
}

void Block_openssl(benchmark::State &state) {
  DES_key_schedule ks;
  DES_set_key_unchecked(&kKeyBytes, &ks);
  DES_cblock block;
  std::memcpy(block, kBlockBytes, 8);
  for (auto _ : state) {
    DES_ecb_encrypt(&block, &block, &ks, DES_ENCRYPT);
    benchmark::DoNotOptimize(block);
  }
}

#define SEALKIT_BENCH(fn) BENCHMARK(fn)->Repetitions(5)->DisplayAggregatesOnly(true)
SEALKIT_BENCH(GenMac128_sealkit);
SEALKIT_BENCH(GenMac128_openssl);
SEALKIT_BENCH(DESEncrypt_sealkit);
SEALKIT_BENCH(DESEncrypt_openssl);
SEALKIT_BENCH(KeySchedule_sealkit);
SEALKIT_BENCH(KeySchedule_openssl);
SEALKIT_BENCH(Block_sealkit);
SEALKIT_BENCH(Block_openssl);

// Console output as usual, and the real time of each benchmark kept.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double t = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") median_[name] = t;
      } else {
        auto it = single_.find(name);
        if (it == single_.end() || t < it->second) single_[name] = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  bool Time(const std::string &name, double *t) const {
    if (auto it = median_.find(name); it != median_.end()) return *t = it->second, true;
    if (auto it = single_.find(name); it != single_.end()) return *t = it->second, true;
    return false;
  }

 private:
  std::map<std::string, double> median_, single_;
};

void PrintRatio(const RecordingReporter &r, const char *label, const std::string &name) {
  double ours, theirs;
  if (r.Time(name + "_sealkit", &ours) && r.Time(name + "_openssl", &theirs) && theirs > 0)
    std::printf("ratio %-22s vs OpenSSL: %.2f\n", label, ours / theirs);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n");
  PrintRatio(reporter, "gen_mac(128 B)", "GenMac128");
  PrintRatio(reporter, "DESEncrypt", "DESEncrypt");
  PrintRatio(reporter, "key schedule", "KeySchedule");
  PrintRatio(reporter, "one block", "Block");
  return 0;
}
