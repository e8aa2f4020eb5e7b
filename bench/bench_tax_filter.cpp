// Cost of the tax filter before a send. The long case repeats the prefixes of the two ".*"
// patterns with nothing that completes them on one line, their worst input.
#include <benchmark/benchmark.h>

#include <string>

#include "core/phone_util.h"
#include "core/tax_filter.h"

static void BM_ShortQuestion(benchmark::State& state) {
  const std::string text = "How do I record a credit note for a customer in Dubai?";
  for (auto _ : state) benchmark::DoNotOptimize(tax_filter::is_indian_gst_question(text));
}
BENCHMARK(BM_ShortQuestion);

static void BM_LongRepeatedPrefixes(benchmark::State& state) {
  std::string text;
  const auto half = static_cast<std::size_t>(state.range(0)) / 2;
  while (text.size() < half) text += "india; ";
  while (text.size() < 2 * half) text += "goods and services tax; ";
  for (auto _ : state) benchmark::DoNotOptimize(tax_filter::is_indian_gst_question(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LongRepeatedPrefixes)->Arg(1 << 10)->Arg(1 << 14);

static void BM_KnowledgeBaseItem(benchmark::State& state) {
  const std::string body(2000, 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(tax_filter::is_tax_related_content(body + " Cess on imports", "kb/articles/42", "india-gst"));
  }
}
BENCHMARK(BM_KnowledgeBaseItem);

static void BM_NormalizePhone(benchmark::State& state) {
  const std::string raw = "+971 (4) 555-0100 ext. 12";
  for (auto _ : state) benchmark::DoNotOptimize(phone_util::normalize_phone(raw));
}
BENCHMARK(BM_NormalizePhone);
