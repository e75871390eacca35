#pragma once

#include <mutex>
#include <vector>

// Keeps reading (and discarding) pipes whose writers outlived the run that collected them, and
// closes each at end of file. One thread for the whole process, started on first use.
class OrphanPipeDrain {
public:
    static OrphanPipeDrain& shared();
    // Takes ownership of the read end `fd`.
    void adopt(int fd);
    // Pipes being drained now.
    size_t count();

private:
    OrphanPipeDrain();
    void run();

    std::mutex mutex_;
    std::vector<int> fds_;
    int wakeFd_;
};
