// tavrik-sim: a local paper-trading platform. Serves the DXtrade web
// protocol on a loopback port and, when asked, the TWS API gateway; prints
// where each listens and runs until SIGINT or SIGTERM. SIGUSR1 pushes a
// burst of quotes for the symbol each DXtrade session subscribed last,
// SIGUSR2 a whole day of orders, for watching the terminal under load.
// With --tls it serves HTTPS and WSS under a certificate authority made at
// start, whose certificate it writes to a private temporary directory and
// names on standard output for the client to trust.
// With --record, SIGHUP makes the market stand still and the fault plan
// rest, and writes what clients were told; a second SIGHUP resumes.

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "sim/dxtrade/server.h"
#include "sim/tls/certificates.h"
#include "sim/tws/gateway.h"

namespace {

// The CA certificate of this run, in a fresh directory only this user can
// enter; removed when the simulator ends.
class CaFile {
public:
    ~CaFile() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    bool write(const std::string& pem, std::string& error) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrik-sim.XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            error = "cannot make a directory for the CA certificate in " + pattern;
            return false;
        }
        dir_ = pattern;
        path_ = dir_ / "ca.pem";
        std::ofstream out(path_, std::ios::binary);
        out << pem;
        out.close();
        if (!out) {
            error = "cannot write " + path_.string();
            return false;
        }
        return true;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
};

// The soak's record: the faults injected so far, then every order pushed to
// a client with its newest version. Written whole under a temporary name,
// then renamed, so a reader never sees half of it.
bool write_record(const std::string& path, const tavrik::sim::DxTradeServer& server,
                  const tavrik::sim::OrderRecord& record) {
    const auto counts = server.fault_counts();
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << "fault\trefused\t" << counts.refused << "\n"
            << "fault\tstalled\t" << counts.stalled << "\n"
            << "fault\tpush_closed\t" << counts.push_closed << "\n"
            << "fault\tpush_dropped\t" << counts.push_dropped << "\n"
            << record.lines();
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tavrik-sim: a local paper-trading platform speaking the DXtrade web protocol and the TWS API"};
    uint16_t port = 0;
    uint64_t seed = 1;
    int quote_interval_ms = 500;
    uint16_t tws_port = 0;
    bool verbose = false;
    bool tws_delayed_quotes = false;
    int64_t burst_quotes = 100000;
    int64_t burst_orders = 10000;
    app.add_option("--port", port, "DXtrade HTTP and WebSocket port on 127.0.0.1 (0: pick a free one)");
    app.add_option("--seed", seed, "Seed of the price walk");
    app.add_option("--quote-interval-ms", quote_interval_ms, "Milliseconds between market moves (0: the market stands still)")
        ->check(CLI::Range(0, 3600000));
    auto* tws_flag = app.add_option("--tws-port", tws_port, "Also serve the TWS API on this port (0: pick a free one)");
    app.add_flag("--tws-delayed-quotes", tws_delayed_quotes,
                 "The TWS gateway's account has no live market-data subscription: delayed quotes (10167)");
    app.add_option("--burst-quotes", burst_quotes,
                   "Quotes pushed back to back on SIGUSR1, 100 to a frame, for the symbol last subscribed")
        ->check(CLI::Range(int64_t(1), int64_t(500000)));
    app.add_option("--burst-orders", burst_orders,
                   "Orders of the current account pushed on SIGUSR2, in messages of 100 (a busy day)")
        ->check(CLI::Range(int64_t(1), int64_t(1000000)));
    tavrik::sim::FaultOptions faults;
    int stall_ms = int(faults.stall.count());
    std::string record_path;
    app.add_flag("--faults", faults.enabled,
                 "Fault mode: refuse or stall some requests, end the push channels now and then (seeded by --seed)");
    app.add_option("--stall-ms", stall_ms, "How long a stalled request waits for its answer")
        ->check(CLI::Range(0, 600000));
    app.add_option("--record", record_path,
                   "On SIGHUP and at exit, write the faults injected and every order pushed to FILE; "
                   "SIGHUP also makes the market and the faults rest until the next SIGHUP");
    bool hedging = false;
    app.add_flag("--hedging", hedging,
                 "DXtrade accounts keep positions by effect: an opening sell on a long opens a short beside it, "
                 "a closing sell reduces the long");
    int late_positions_ms = 0;
    bool no_account_switched = false;
    app.add_option("--late-positions-ms", late_positions_ms,
                   "A slow platform: a new push channel gets its positions this many milliseconds after the rest")
        ->check(CLI::Range(0, 3600000));
    app.add_flag("--no-account-switched", no_account_switched,
                 "A switch is answered and its account's data pushed, but ACCOUNT_SWITCHED is never sent");
    app.add_flag("-v,--verbose", verbose, "Write every request and its answer's status to standard error");
    bool tls = false;
    std::string cert_path;
    std::string key_path;
    app.add_flag("--tls", tls,
                 "Serve HTTPS and WSS with a certificate for localhost and 127.0.0.1 from a CA made at start; "
                 "prints the CA certificate's path to trust (line 'ca PATH')");
    auto* cert_option = app.add_option("--cert", cert_path, "Serve HTTPS and WSS with this PEM certificate chain instead")
                            ->check(CLI::ExistingFile);
    auto* key_option = app.add_option("--key", key_path, "The PEM private key of --cert")->check(CLI::ExistingFile);
    cert_option->needs(key_option);
    key_option->needs(cert_option);
    app.footer("See tavrik-sim(1) for the signals, the output lines and TLS.");
    CLI11_PARSE(app, argc, argv);

    // Signals are taken by sigwait below, never by a server thread.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGUSR1);
    sigaddset(&stop_signals, SIGUSR2);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    tavrik::sim::DxTradeServerOptions options;
    options.seed = seed;
    options.quote_interval = std::chrono::milliseconds(quote_interval_ms);
    options.hedging = hedging;
    faults.seed = seed;
    faults.stall = std::chrono::milliseconds(stall_ms);
    options.faults = faults;
    const auto record = record_path.empty() ? nullptr : std::make_shared<tavrik::sim::OrderRecord>();
    options.record = record;
    options.late_positions = std::chrono::milliseconds(late_positions_ms);
    options.announce_switch = !no_account_switched;
    if (verbose) {
        options.on_request = [](const tavrik::sim::LoggedRequest& r) {
            std::fprintf(stderr, "%s\n", fmt::format("[dxtrade] {} {} -> {}", r.method, r.target, r.status).c_str());
        };
    }
    CaFile ca_file;
    if (!cert_path.empty()) {
        std::string error;
        options.tls = tavrik::sim::read_identity(cert_path, key_path, error);
        if (!options.tls) {
            std::fprintf(stderr, "tavrik-sim: %s\n", error.c_str());
            return 1;
        }
    } else if (tls) {
        std::string error;
        auto issued = tavrik::sim::issue_certificates({}, error);
        if (!issued || !ca_file.write(issued->ca_certificate_pem, error)) {
            std::fprintf(stderr, "tavrik-sim: %s\n", error.c_str());
            return 1;
        }
        options.tls = std::move(issued->server);
    }
    tavrik::sim::DxTradeServer dxtrade(std::move(options));
    if (!dxtrade.start(port)) {
        std::fprintf(stderr, "tavrik-sim: %s\n", dxtrade.last_error().c_str());
        return 1;
    }
    // The CA comes first: whoever reads the URL can trust it at once.
    if (!ca_file.path().empty()) std::cout << "ca " << ca_file.path().string() << std::endl;
    std::cout << "dxtrade " << dxtrade.base_url() << std::endl;

    tavrik::sim::TwsGatewayOptions tws_options;
    tws_options.seed = seed;
    tws_options.seed_activity = true;
    // The same walk as the DXtrade side, at the same pace.
    tws_options.step_interval = std::chrono::milliseconds(quote_interval_ms);
    tws_options.delayed_quotes = tws_delayed_quotes;
    tavrik::sim::TwsGateway tws(std::move(tws_options));
    if (*tws_flag) {
        if (!tws.start(tws_port)) {
            std::fprintf(stderr, "tavrik-sim: %s\n", tws.last_error().c_str());
            return 1;
        }
        std::cout << "tws " << tws.address() << std::endl;
    }

    bool quiet = false;
    auto save_record = [&] {
        if (record && !write_record(record_path, dxtrade, *record))
            std::fprintf(stderr, "tavrik-sim: cannot write %s\n", record_path.c_str());
    };
    for (;;) {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        if (signal_number == SIGUSR1) {
            dxtrade.push_quote_burst(burst_quotes);
        } else if (signal_number == SIGUSR2) {
            dxtrade.push_order_day(burst_orders);
        } else if (signal_number == SIGHUP) {
            if (!record) break;  // without a record, a hang-up ends the simulator as it always did
            quiet = !quiet;
            dxtrade.set_quiet(quiet);
            if (quiet) save_record();
        } else {
            break;
        }
    }
    tws.stop();
    dxtrade.stop();
    save_record();
    return 0;
}
