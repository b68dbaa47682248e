// The program serving a replayed flight, as a user runs it (on Windows the console twin, under
// Wine in the cross build): /live.kml is the live file of the same moment, and /events pushes
// every block the panel received, as --record saw them.
#include "LiveServerTestSupport.h"

#include <cmath>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

using namespace livetest;

namespace {

namespace fs = std::filesystem;

// The "data:" line of each position event in an event stream, in order, with its id.
std::vector<std::pair<std::string, std::string>> PositionEvents(const std::string& stream)
{
    std::vector<std::pair<std::string, std::string>> events;
    for (std::size_t at = 0; (at = stream.find("event: position\n", at)) != std::string::npos; ++at) {
        const std::size_t id = stream.find("id: ", at);
        const std::size_t data = stream.find("data: ", at);
        const std::size_t end = stream.find('\n', data);
        if (id == std::string::npos || data == std::string::npos || end == std::string::npos)
            break;
        events.emplace_back(stream.substr(id + 4, stream.find('\n', id) - id - 4), stream.substr(data + 6, end - data - 6));
    }
    return events;
}

// The value of a number field of a JSON object as text.
std::string NumberField(const std::string& json, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + key.size();
    return json.substr(start, json.find_first_of(",}", start) - start);
}

// Each data row of a recording (--record) as (time_s, latitude_deg).
std::vector<std::pair<double, double>> RecordedRows(const std::string& csv)
{
    std::vector<std::pair<double, double>> rows;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        if (fields.size() >= 3)
            rows.emplace_back(std::stod(fields[0]), std::stod(fields[2]));
    }
    return rows;
}

constexpr const char* kFlight =
    "time_s,altitude_ft,latitude_deg,longitude_deg,heading_deg,ground_altitude_m,ground_velocity_kt\n"
    "0,1500,51.1,1.05,120,20,140\n"
    "1,1510,51.11,1.06,121,20,141\n"
    "2,1520,51.12,1.07,122,20,142\n"
    "3,1530,51.13,1.08,123,20,143\n"
    "4,1540,51.14,1.09,124,20,144\n"
    "5,1550,51.15,1.1,125,20,145\n"
    "6,1560,51.16,1.11,126,20,146\n";

}  // namespace

TEST(ServeReplay, LiveKmlIsTheLiveFileAndEventsPushEveryBlock)
{
    testfiles::CTempWorkingDir dir("vantrel_serve_replay");
    ASSERT_FALSE(dir.Path().empty());
    WriteBytes(dir.Path() / "flight.csv", kFlight);
    const int port = FreePort();
    ASSERT_NE(port, 0);
    std::string out, err;
    int code = -1;
    // The pause before "loop" lets the stream connect before the first block.
    std::thread program([&] {
        code = RunProgram(dir.Path(), "--headless --sim replay:flight.csv --record recorded.csv --serve 127.0.0.1:" +
                                          std::to_string(port),
                          "wait 2\nloop\ntrack\nwait 6\n", out, err);
    });

    int fd = -1;
    for (int i = 0; i < 600 && fd < 0; ++i) {
        if (Request(port, "GET", "/position.json", "127.0.0.1", 0).status == 200) {
            fd = Connect(port);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(fd, 0) << "the program did not serve";
    ASSERT_TRUE(SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));

    // /live.kml against the live file, once both hold a block.
    Reply live;
    std::string file;
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Request(port, "GET", "/position.json").body.find("\"valid\":true") == std::string::npos)
            continue;
        live = Request(port, "GET", "/live.kml");
        file = ReadBytes(dir.Path() / "test_track_path.kml");
        if (!file.empty() && live.body == file)
            break;
    }
    // The stream to its end: the program closes it as it exits.
    const std::string stream = ReadUntil(fd, 30000, [](const std::string&) { return false; });
    Close(fd);
    program.join();

    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(live.status, 200) << err;
    EXPECT_EQ(live.body.size(), 736u);
    EXPECT_EQ(live.body, file);

    const auto rows = RecordedRows(ReadBytes(dir.Path() / "recorded.csv"));
    const auto events = PositionEvents(stream);
    ASSERT_GE(rows.size(), 3u) << "too few blocks to tell";
    ASSERT_EQ(events.size(), rows.size()) << stream;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(events[i].first, std::to_string(i + 1)) << events[i].second;
        EXPECT_EQ(std::stoll(NumberField(events[i].second, "time_ms")), std::llround(rows[i].first * 1000))
            << events[i].second;
        EXPECT_EQ(std::stod(NumberField(events[i].second, "latitude_deg")), rows[i].second) << events[i].second;
    }
}
