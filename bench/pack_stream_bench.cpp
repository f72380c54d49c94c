// Pack stream throughput over loopback TCP: writing a clone's pack (raw and side-band-64k) and
// reading a pushed one object by object.
#include "server/GitSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

// Holds two connected ends of one TCP connection over loopback. The constructor runs on a single
// thread, and the destructor closes both descriptors, so each iteration of a benchmark starts with
// a fresh connection.
struct LoopbackPair {
    int server = -1;
    int client = -1;

    LoopbackPair() {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at 0, so the kernel picks a free one; getsockname then writes it into
        // address, which connect uses. length goes in as the buffer size and comes back as the
        // size used.
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The listen backlog completes the connect before accept is called, so one thread can do
        // both without blocking itself.
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~LoopbackPair() {
        ::close(server);
        ::close(client);
    }
};

Bytes zlibStream(const Bytes& content) {
    uLongf length = compressBound(content.size());
    // The buffer starts at zlib's worst-case size, compress2 replaces length with the bytes really
    // written, and the resize cuts the rest.
    Bytes deflated(length);
    compress2(deflated.data(), &length, content.data(), content.size(), Z_DEFAULT_COMPRESSION);
    deflated.resize(length);
    return deflated;
}

// Objects of a typical source tree: mostly a few hundred bytes to a few KB once deflated.
std::vector<Bytes> sampleEntries(std::size_t count) {
    // The fixed seed gives the same entries on each run, so results can be compared.
    std::mt19937 generator(1);
    std::vector<Bytes> entries;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t size = 200 + generator() % 4000;
        Bytes content(size);
        // Sixteen letters carry four bits per byte, so content of 200 to 4199 bytes deflates to a
        // little over half its size.
        for (auto& byte : content) byte = static_cast<std::uint8_t>('a' + generator() % 16);
        entries.push_back(zlibStream(content));
    }
    return entries;
}

// Counts bytes until the peer shuts down its sending side (recv gives 0) or recv fails, and
// returns the total so far in both cases.
std::size_t drain(int fd) {
    std::size_t total = 0;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return total;
        total += static_cast<std::size_t>(n);
    }
}

void writePack(benchmark::State& state, std::set<Capability> capabilities) {
    auto entries = sampleEntries(20000);
    std::size_t bytes = 0;
    for (auto _ : state) {
        LoopbackPair pair;
        std::size_t received = 0;
        // Reading has to run beside the writing: once the socket buffers fill up, a writer without
        // a reader would block forever.
        std::thread reader([&] { received = drain(pair.client); });
        {
            GitSocket socket(pair.server);
            socket.capabilities = capabilities;
            socket.enableSideBand();
            // The last four bytes are the big-endian object count, 0x4e20 = 20000, and must change
            // together with the argument of sampleEntries.
            socket.writePackData(byteView("PACK\0\0\0\x02\0\0\x4e\x20"));
            for (const Bytes& entry : entries) {
                // The size is just a multiple of the deflated length, which is enough here because
                // drain counts bytes without parsing them.
                socket.writePackData(packObjectHeader(ObjectType::blob, entry.size() * 3));
                socket.writePackData(entry);
            }
            socket.finishPack();
        }
        ::shutdown(pair.server, SHUT_WR);
        // The shutdown before this ends the loop in drain; without it the join would wait forever.
        // received may be read only after the join.
        reader.join();
        bytes += received;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_WritePackRaw(benchmark::State& state) { writePack(state, {}); }

void BM_WritePackSideBand64k(benchmark::State& state) { writePack(state, {Capability::sideBand64k}); }

// contents[i] and deflated[i] belong to the same object, and stream holds each header followed by
// its deflated data, with neither a pack header nor a trailer.
struct PushStream {
    std::vector<Bytes> contents;
    std::vector<Bytes> deflated;
    Bytes stream;
};

const PushStream& pushStream() {
    // Built on the first call and kept, so both reading benchmarks use the same bytes and repeated
    // runs don't pay for the set-up again.
    static const PushStream push = [] {
        PushStream push;
        std::mt19937 generator(2);
        for (int i = 0; i < 20000; ++i) {
            Bytes content(200 + generator() % 4000);
            for (auto& byte : content) byte = static_cast<std::uint8_t>('a' + generator() % 16);
            Bytes deflated = zlibStream(content);
            Bytes header = packObjectHeader(ObjectType::blob, content.size());
            push.stream.insert(push.stream.end(), header.begin(), header.end());
            push.stream.insert(push.stream.end(), deflated.begin(), deflated.end());
            push.contents.push_back(std::move(content));
            push.deflated.push_back(std::move(deflated));
        }
        return push;
    }();
    return push;
}

// The peer: the same objects inflated from memory with one call each, no socket.
void BM_InflateInMemory(benchmark::State& state) {
    const PushStream& push = pushStream();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < push.contents.size(); ++i) {
            Bytes output(push.contents[i].size());
            uLongf length = output.size();
            uncompress(output.data(), &length, push.deflated[i].data(), push.deflated[i].size());
            benchmark::DoNotOptimize(output);
        }
        // Counts the stream size, headers included, although only the deflated data is read, so
        // the rate compares directly with BM_ReadPackObjects.
        bytes += push.stream.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ReadPackObjects(benchmark::State& state) {
    const PushStream& push = pushStream();
    const auto& contents = push.contents;
    const auto& stream = push.stream;
    std::size_t bytes = 0;
    for (auto _ : state) {
        LoopbackPair pair;
        // The stream is tens of megabytes, more than the socket buffers take, so it is sent from a
        // second thread while this one reads.
        std::thread writer([&] {
            Socket peer(pair.client);
            peer.send(stream);
        });
        GitSocket socket(pair.server);
        // The stream carries no object count, so the loop takes it from contents. Each header must
        // be read before its object, because it gives the size to read.
        for (std::size_t i = 0; i < contents.size(); ++i) {
            auto header = socket.readObjectHeader();
            benchmark::DoNotOptimize(socket.readObject(header.size));
        }
        writer.join();
        bytes += stream.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

} // namespace

// Part of the work happens on a second thread, so wall time is measured instead of the main
// thread's CPU time.
BENCHMARK(BM_WritePackRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePackSideBand64k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InflateInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPackObjects)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
