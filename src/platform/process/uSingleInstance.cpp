#include "uSingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TSingleInstance::TSingleInstance(const std::string& folder, const std::string& lockName)
    : m_Path((folder.empty() || folder.back() == '/' ? folder : folder + "/") + lockName) {
    const int fd = ::open(m_Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        m_Failure = m_Path + ": " + std::strerror(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) m_Failure = m_Path + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    m_Fd = fd;
}

TSingleInstance::~TSingleInstance() {
    Release();
}

void TSingleInstance::Release() {
    // The file stays: removing it would let a third start lock a new file
    // while the second still holds the old one.
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
}
