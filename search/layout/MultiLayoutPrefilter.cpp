#include "search/layout/MultiLayoutPrefilter.h"

namespace varnis::detail {

void MultiLayoutPrefilter::Add(LayoutPlan& plan, std::size_t list) {
    LayoutFilter filter = plan.kernelFilter();
    std::uint32_t shift = UINT32_MAX;
    for (const LayoutPairTest& test : filter.tests)
        shift = std::min({shift, test.firstLow, test.firstHigh, test.secondLow, test.secondHigh});
    for (LayoutPairTest& test : filter.tests) {
        test.firstLow -= shift;
        test.firstHigh -= shift;
        test.secondLow -= shift;
        test.secondHigh -= shift;
    }
    // The verifier checks the CPU byte; the multi-layout prefilter need not.
    filter.cpuByte = false;
    filter.cpuAt = 0;
    const auto same = std::find(filters_.begin(), filters_.end(), filter);
    const std::size_t group = static_cast<std::size_t>(same - filters_.begin());
    if (same == filters_.end()) {
        filters_.push_back(std::move(filter));
        groupMembers_.emplace_back();
    }
    groupMembers_[group].push_back(members_.size());
    members_.push_back({&plan, list, shift});
}

std::optional<MultiLayoutPrefilter::SpanStage>
MultiLayoutPrefilter::SpanStageOf(std::span<const LayoutFilter> filters) {
    SpanStage stage;
    for (std::size_t group = 0; group < filters.size(); ++group) {
        const LayoutFilter& filter = filters[group];
        if (filter.cpuByte)
            return std::nullopt;
        if (filter.all && std::none_of(filter.tests.begin(), filter.tests.end(),
                                       [](const LayoutPairTest& t) { return t.wide; })) {
            stage.oneByte.push_back(filter);
            stage.oneByteGroups.push_back(group);
            continue;
        }
        if (filter.tests.size() != 1)
            return std::nullopt;
        const LayoutPairTest& test = filter.tests[0];
        const bool littleEndian =
            test.firstLow == 0 && test.firstHigh == 1 && test.secondHigh == test.secondLow + 1;
        const bool bigEndian =
            test.firstHigh == 0 && test.firstLow == 1 && test.secondLow == test.secondHigh + 1;
        if (!test.wide || (!littleEndian && !bigEndian))
            return std::nullopt;
        const std::uint32_t span = littleEndian ? test.secondLow : test.secondHigh;
        auto same = std::find_if(stage.spans.begin(), stage.spans.end(),
                                 [&](const LayoutSpanTests& s) { return s.span == span; });
        if (same == stage.spans.end()) {
            same = stage.spans.insert(stage.spans.end(), LayoutSpanTests{span, {}, {}});
            stage.groupsOf.emplace_back();
        }
        stage.groupsOf[static_cast<std::size_t>(same - stage.spans.begin())].push_back(group);
        std::vector<std::uint16_t>& wanted = littleEndian ? same->littleEndian : same->bigEndian;
        const auto value = static_cast<std::uint16_t>(test.low | test.high << 8);
        if (std::find(wanted.begin(), wanted.end(), value) == wanted.end())
            wanted.push_back(value);
    }
    return stage;
}

std::vector<LayoutPairTest>
MultiLayoutPrefilter::WideTestsOf(std::span<const LayoutFilter> filters) {
    std::vector<LayoutPairTest> tests;
    for (const LayoutFilter& filter : filters) {
        if (filter.tests.size() != 1 || !filter.tests[0].wide || filter.cpuByte)
            return {};
        tests.push_back(filter.tests[0]);
    }
    return tests;
}

} // namespace varnis::detail
