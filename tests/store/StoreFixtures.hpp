/*
 * Builds a filled run record in memory and opens databases of the engine that a test's parameter
 * names. SetUp runs first and starts a server only for the PostgreSQL parameter, so Fresh relies
 * on it having succeeded. Migrated adds the schema to what Fresh opened, and a test then writes
 * records from SampleRecord into it. The temporary folder and the server belong to the fixture and
 * live as long as one test.
 */
#pragma once
// Records and databases for the store's tests: a record with every field filled, and a fresh
// database of either engine (a SQLite file in a temporary folder, or a database on a throwaway
// PostgreSQL server).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "PostgresServer.hpp"
#include "TempDir.hpp"
#include "results/RunRecord.hpp"
#include "store/PostgresDatabase.hpp"
#include "store/Schema.hpp"
#include "store/SqliteDatabase.hpp"

namespace quillon::testing {

inline RunRecord SampleRecord(const std::string& runId, int measurements = 3, const std::string& serial = "1234567")
{
    RunRecord r;
    r.RunId = runId;
    r.StartUtc = "2026-12-22T09:24:26.123Z";
    r.EndUtc = "2026-12-22T09:25:01.456Z";
    r.Station = "bench-7";
    r.Operator = "lab";
    r.ProgramRevision = "1.0.0";
    r.VisaLibraryPath = "/usr/lib/libquillon-simvisa.so";
    r.VisaManufacturer = "Quillon simulated bench";
    r.SimulatedBench = true;
    r.TestSetModel = "R3000";
    r.TaName = "GSM";
    r.TestSetSerial = serial;
    r.TestSetRevision = "Rev A.01";
    // Reads the model and revision back from the record, so it must come after the lines that set
    // them.
    r.TestSet = {"GPIB0::14::INSTR", r.TestSetModel, serial, r.TestSetRevision};
    r.Generator = {"GPIB0::19::INSTR", "SG200", "SG-77", "2.1"};
    r.Analyzer = {"GPIB0::18::INSTR", "SA100", "SA-9", "3.0"};
    // The hex escape ends at the hyphen and gives one byte that is not valid UTF-8 on its own, so
    // a store test also carries such text.
    r.GeneratorCalibration = CalibrationRecord{"2026-03-01", "2027-03-01", "CAL-\xB5-12"};
    r.TestFile = {"Tests/Test003.txt", std::string(64, 'b')};
    r.ScriptFile = {"Scripts/Script002.txt", std::string(64, 'c')};
    r.PlatformData = {"PlatformData.txt", std::string(64, 'd')};
    r.TestNumber = "003";
    r.TestDescription = "GSM 900 receiver test, \"quoted\" and 'single'";
    r.Kind = RunKind::Generator;
    r.SequenceName = "002";
    r.LoopPass = 2;
    r.Calibration = CableCalibration::CustomChannels;
    r.GeneralFactorsModifiedUtc = "2026-12-01T08:00:00.000Z";
    r.CustomFactorsModifiedUtc = "2026-12-02T08:00:00.000Z";
    r.SetupConfirmedByOption = true;
    r.Outcome = RunOutcome::Fail;
    r.OutcomeReason = "";
    r.Saved = true;
    r.ReportPath = "Data/12_22_2026/GenTest/" + serial + "-001G.txt";
    r.ReportSha256 = std::string(64, 'a');
    for (int i = 1; i <= measurements; ++i) {
        MeasurementRecord m;
        m.Order = i;
        // Channels run from 60 to 66 and repeat (1 gives 61, 7 gives 60, 8 gives 61), so the name
        // below adds the order number to stay unique within the run.
        m.Channel = 60 + i % 7;
        m.Name = "Output power ch " + std::to_string(m.Channel) + " #" + std::to_string(i);
        m.Lower = -10.5;
        m.Reading = -9.25 + i * 1e-3;
        m.Upper = -8.5;
        m.Unit = "dBm";
        // Set from the index, not by comparing the reading with its limits: every third one fails,
        // so the default three measurements give one failure.
        m.Passed = i % 3 != 0;
        m.FrequencyMHz = 935.2 + 0.2 * i;
        m.CableFactorDb = 0.125 * i;
        r.Measurements.push_back(m);
        ++r.MeasurementsMade;
        r.Failures += m.Passed ? 0 : 1;
    }
    return r;
}

enum class Engine { Sqlite, Postgres };
// GoogleTest prints the engine by its name, not by its bytes.
[[maybe_unused]] inline void PrintTo(Engine engine, std::ostream* os)
{
    *os << (engine == Engine::Sqlite ? "SQLite" : "PostgreSQL");
}

// GoogleTest appends this to the test's name, so it must differ per engine and hold only letters,
// digits or underscores.
inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::Sqlite ? "SQLite" : "PostgreSQL";
}

// A fixture whose tests run once per engine.
class EngineTest : public ::testing::TestWithParam<Engine>
{
protected:
    // A return from here, also the one inside ASSERT_TRUE, leaves only this function. A derived
    // SetUp must check for a skip or a fatal failure before it goes on.
    void SetUp() override
    {
        if (GetParam() == Engine::Postgres) {
            QUILLON_NEED_POSTGRES();
            server_ = std::make_unique<PostgresServer>();
            ASSERT_TRUE(server_->Ok()) << "the throwaway PostgreSQL server did not start:\n" << server_->Log();
        }
    }

    // A new, empty database (no schema yet).
    std::unique_ptr<store::Database> Fresh(const std::string& name)
    {
        // The name becomes the file name, so a test needs a different name for each database it
        // wants empty. A failed open is recorded as a failure and returns null.
        if (GetParam() == Engine::Sqlite) {
            std::string error;
            auto db = store::SqliteDatabase::Open(dir_ / (name + ".sqlite3"), error);
            EXPECT_TRUE(db) << error;
            return db;
        }
        return std::make_unique<store::PostgresDatabase>(server_->NewDatabase(name));
    }

    // A new database at the program's schema version.
    std::unique_ptr<store::Database> Migrated(const std::string& name)
    {
        auto db = Fresh(name);
        std::string error;
        // The && keeps a null database from being dereferenced. The failure is not fatal, so
        // callers still have to check what they get.
        EXPECT_TRUE(db && store::Migrate(*db, error)) << error;
        return db;
    }

    // Members of a derived fixture are destroyed before these, so a connection held there is
    // closed before the server and the folder go.
    TempDir dir_;
    std::unique_ptr<PostgresServer> server_;
};

}  // namespace quillon::testing
