// Statements a connection prepares once and keeps: each use starts afresh,
// and one put down half read holds no read of the file.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "archive/sqlite.hpp"

namespace hostpulse::archive {
namespace {

namespace fs = std::filesystem;

class KeptStatements : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("hostpulse-kept-") + info->name() + "-" +
                                           std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    sql::Database open() {
        auto opened = sql::open((dir / "kept.db").string(), sql::OpenMode::ReadWriteCreate);
        EXPECT_TRUE(opened.status) << opened.status.message();
        return std::move(opened.db);
    }

    fs::path dir;
};

TEST_F(KeptStatements, EachUseStartsAfreshAndOnePutDownHoldsNoReadOfTheFile) {
    sql::Database db = open();
    ASSERT_TRUE(
        sql::exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1), (2), (3)"));
    constexpr const char* kRows = "SELECT v FROM t WHERE v >= ?1 ORDER BY v";
    {
        auto s = sql::prepareKept(db, kRows);
        ASSERT_TRUE(s) << s.message();
        ASSERT_TRUE(s.value().bind(1, std::int64_t{2}));
        auto row = s.value().step();
        ASSERT_TRUE(row && row.value());
        EXPECT_EQ(s.value().columnInt(0), 2);
    } // put down with row 3 unread

    // Another connection adds a row: a read left open here would not see it.
    sql::Database other = open();
    ASSERT_TRUE(sql::exec(other, "INSERT INTO t VALUES (4)"));
    auto count = sql::queryKeptInt(db, "SELECT count(*) FROM t");
    ASSERT_TRUE(count) << count.message();
    EXPECT_EQ(count.value(), 4);

    // The same text again: from its first row, its value unbound (v >= NULL holds for none).
    auto again = sql::prepareKept(db, kRows);
    ASSERT_TRUE(again) << again.message();
    auto row = again.value().step();
    ASSERT_TRUE(row) << row.message();
    EXPECT_FALSE(row.value());

    // Statements without rows, and a bad text told as SQLite tells it.
    EXPECT_TRUE(sql::runKept(db, "DELETE FROM t WHERE v = 4"));
    EXPECT_EQ(sql::queryKeptInt(db, "SELECT count(*) FROM t").value(), 3);
    const Status bad = sql::runKept(db, "SELECT FROM nowhere");
    EXPECT_FALSE(bad);
    EXPECT_NE(bad.message().find("syntax error"), std::string::npos) << bad.message();
}

} // namespace
} // namespace hostpulse::archive
