#pragma once
// Directory listings in the DOS (IIS) style Windows clients read.
#include <sys/types.h>

#include <ctime>
#include <string>

std::string FtpDosListLine(const std::string& name, bool folder, off_t size, std::time_t modified);
// "YYYYMMDDHHMMSS" in UTC, as MDTM answers.
std::string FtpModifiedText(std::time_t modified);
