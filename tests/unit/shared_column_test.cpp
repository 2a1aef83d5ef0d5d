// The index columns' chunks: shared by copies, older ones kept in a file and read back exactly.
#include "controls/SharedColumn.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr qsizetype Chunk = 4096;

// What happens to a column that spills, done to a vector beside it.
struct ColumnCase {
    const char* name;
    std::function<void(SharedColumn<qint64>&, std::vector<qint64>&)> act;
};

void Append(SharedColumn<qint64>& column, std::vector<qint64>& model, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 value = model.empty() ? 0 : model.back() + 1 + i % 3;
        column.push_back(value);
        model.push_back(value);
    }
}

class ColumnSpilling : public testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnSpilling, GivesEveryValueBackAndFindsThemInOrder)
{
    QTemporaryDir folder;
    SharedColumn<qint64> column;
    const auto spill = std::make_shared<ColumnSpill>(folder.path());
    column.setSpill(spill);
    std::vector<qint64> model;
    Append(column, model, 40 * Chunk + 17);
    GetParam().act(column, model);
    // The writes done, the next chunk lets go of what they took (a chunk changed while its
    // write was on its way is written again first).
    for (int round = 0; round < 2; ++round) {
        while (spill->backlog() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Append(column, model, Chunk);
    }
    ASSERT_EQ(column.size(), qsizetype(model.size()));
    // Front to back, back to front, and scattered: chunks come and go through the file.
    for (qsizetype i = 0; i < column.size(); ++i)
        ASSERT_EQ(column[i], model[size_t(i)]) << "value " << i;
    for (qsizetype i = column.size() - 1; i >= 0; i -= 997)
        ASSERT_EQ(column[i], model[size_t(i)]) << "value " << i;
    for (qsizetype i = 0; i < column.size(); i += 4099) {
        const qint64 value = model[size_t(i)];
        EXPECT_EQ(column.lowerBound(0, column.size(), value),
                  std::lower_bound(model.begin(), model.end(), value) - model.begin());
        EXPECT_EQ(column.upperBound(0, column.size(), value),
                  std::upper_bound(model.begin(), model.end(), value) - model.begin());
        EXPECT_EQ(column.lowerBound(i, column.size(), value + 1),
                  std::lower_bound(model.begin() + i, model.end(), value + 1) - model.begin());
    }
    EXPECT_LT(column.bytesHeld(), 16 * Chunk * qint64(sizeof(qint64)))
        << "older chunks left memory";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColumnSpilling,
    testing::Values(ColumnCase{"appended", [](auto&, auto&) {}},
                    ColumnCase{"old_values_changed",
                               [](SharedColumn<qint64>& column, std::vector<qint64>& model) {
                                   // Each value stays below the next, so the column stays sorted.
                                   for (qsizetype i = 5; i < column.size(); i += 3 * Chunk + 1) {
                                       column.set(i, model[size_t(i)] + 1);
                                       model[size_t(i)] += 1;
                                       ASSERT_EQ(column[i], model[size_t(i)]);
                                   }
                               }},
                    ColumnCase{"erased_across_chunks",
                               [](SharedColumn<qint64>& column, std::vector<qint64>& model) {
                                   column.erase(3 * Chunk - 5, 9 * Chunk + 7);
                                   model.erase(model.begin() + 3 * Chunk - 5,
                                               model.begin() + 9 * Chunk + 7);
                                   for (qsizetype i = 3 * Chunk - 5; i < column.size(); ++i) {
                                       column.set(i, model[size_t(i)] + 100000);
                                       model[size_t(i)] += 100000;
                                   }
                               }},
                    ColumnCase{"cut_back_into_the_file_and_appended_again",
                               [](SharedColumn<qint64>& column, std::vector<qint64>& model) {
                                   column.truncate(7 * Chunk + 3);
                                   model.resize(7 * Chunk + 3);
                                   Append(column, model, 20 * Chunk);
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy reads what it was made with, from memory or from the file, while the original changes,
// is cleared and goes.
TEST(ColumnSpilling, CopyKeepsItsValuesWhateverTheOriginalDoes)
{
    QTemporaryDir folder;
    auto column = std::make_unique<SharedColumn<qint64>>();
    column->setSpill(std::make_shared<ColumnSpill>(folder.path()));
    std::vector<qint64> model;
    Append(*column, model, 30 * Chunk);
    const SharedColumn<qint64> copy = *column;
    column->set(2, -1);
    column->erase(Chunk, 2 * Chunk);
    Append(*column, model, 0);
    column->truncate(Chunk);
    column.reset();
    ASSERT_EQ(copy.size(), qsizetype(model.size()));
    for (qsizetype i = 0; i < copy.size(); ++i)
        ASSERT_EQ(copy[i], model[size_t(i)]) << "value " << i;
}

// Without a file to write to, every chunk stays in memory and nothing is lost.
TEST(ColumnSpilling, WithoutAFileEveryValueStaysInMemory)
{
    SharedColumn<qint64> column;
    column.setSpill(std::make_shared<ColumnSpill>("/proc/no-such-folder"));
    std::vector<qint64> model;
    Append(column, model, 20 * Chunk);
    for (qsizetype i = 0; i < column.size(); ++i)
        ASSERT_EQ(column[i], model[size_t(i)]) << "value " << i;
}

}  // namespace
