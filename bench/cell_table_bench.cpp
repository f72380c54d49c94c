// A CellTable of 100 and of 100,000 rows: showing it, reloading every row in place, and
// scrolling. Cells exist only for visible rows, so each figure should follow the visible rows,
// not the row count. Runs offscreen.

#include "ui/kit/AttributedText.h"
#include "ui/kit/CellTable.h"
#include "ui/testing/TwoLineCell.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include <cstdlib>
#include <memory>

namespace {

constexpr int rowHeight = 44;

/// The cell's texts for a row, as the commit list shows them.
void configure(TwoLineCell& cell, int row) {
    cell.setTitle(QStringLiteral("Commit number %1").arg(row));
    AttributedText text;
    QFont bold = cell.font();
    bold.setBold(true);
    // The remainder gives 97 authors who come round again: row 3 and row 100 both show author 3.
    text.appendText(QStringLiteral("Author %1").arg(row % 97), bold, std::nullopt,
                    QStringLiteral("author%1@example.com").arg(row % 97));
    text.appendText(QStringLiteral(" committed 3 days ago"), std::nullopt, LabelColor::secondaryLabel);
    cell.setDetail(std::move(text));
}

class BenchRows : public CellTableDataSource {
public:
    explicit BenchRows(int count) : count_(count) {}
    int numberOfRows(const CellTable&) const override { return count_; }
    QWidget* viewForRow(CellTable& table, int row) override {
        auto* cell = table.makeView<TwoLineCell>();
        // All texts are set on each call, so nothing of another row can remain if the cell showed
        // one before.
        configure(*cell, row);
        return cell;
    }

private:
    int count_;
};

// The table is given a bare pointer to the rows, so they must outlive it; callers declare the rows
// first, which destroys them last.
std::unique_ptr<CellTable> shownTable(BenchRows& rows) {
    auto table = std::make_unique<CellTable>();
    table->setRowHeight(rowHeight);
    // At 44 pixels a row, a height of 720 has room for about 16 rows, whatever the row count.
    table->resize(480, 720);
    table->setDataSource(&rows);
    table->show();
    // Handles the events that showing the table has queued. BM_Show counts this in its time; the
    // other benchmarks do it before their loops.
    QApplication::processEvents();
    return table;
}

// Building and destroying the table both fall inside the timed loop, so the figure covers its
// whole life.
void BM_Show(benchmark::State& state) {
    BenchRows rows(int(state.range(0)));
    for (auto _ : state) {
        auto table = shownTable(rows);
        benchmark::DoNotOptimize(table->visibleRows().size());
    }
}

void BM_ReloadAllRows(benchmark::State& state) {
    BenchRows rows(int(state.range(0)));
    auto table = shownTable(rows);
    for (auto _ : state) {
        table->reloadAllRows();
        // Layout and painting that wait for the event loop are counted only if events run inside
        // the timed loop.
        QApplication::processEvents();
    }
}

void BM_ReloadData(benchmark::State& state) {
    BenchRows rows(int(state.range(0)));
    auto table = shownTable(rows);
    for (auto _ : state) {
        table->reloadData();
        QApplication::processEvents();
    }
}

void BM_ScrollTopToBottom(benchmark::State& state) {
    BenchRows rows(int(state.range(0)));
    auto table = shownTable(rows);
    QScrollBar* bar = table->verticalScrollBar();
    // One iteration is two jumps, up and down, each followed by its own event pass; without the
    // pass between them, the repaints of the two could merge into one.
    for (auto _ : state) {
        bar->setValue(bar->minimum());
        QApplication::processEvents();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
}

void BM_ScrollOnePage(benchmark::State& state) {
    BenchRows rows(int(state.range(0)));
    auto table = shownTable(rows);
    QScrollBar* bar = table->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        // Goes back to the top when a whole page no longer fits, so the bar keeps moving however
        // many iterations run. With a maximum of 3680 and a page of 720 it stops at 0, 720 and so
        // on to 3600, then returns to 0.
        bar->setValue(next > bar->maximum() ? bar->minimum() : next);
        QApplication::processEvents();
    }
}

BENCHMARK(BM_Show)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReloadAllRows)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReloadData)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollTopToBottom)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollOnePage)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

// The platform variable is set before QApplication is built, which is when Qt reads it; the final
// 0 keeps a value the environment already has. QApplication also removes the options it knows
// before the benchmark library parses the rest.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
