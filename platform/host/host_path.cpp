#include "platform/host/host_path.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

bool SameFolded(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return i == a.size() && b[i] == '\0';
}

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name without regard to case, or name
// itself when there is none (or when it exists exactly as written).
std::string FindComponent(const std::string &dir, const std::string &name) {
    std::string exact = dir + name;
    if (name == "." || name == ".." || Exists(exact)) return name;
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return name;
    std::string found = name;
    while (struct dirent *e = readdir(d)) {
        if (SameFolded(name, e->d_name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

std::string HostPathFor(const char *dosPath) {
    std::string in = dosPath ? dosPath : "";
    for (char &c : in)
        if (c == '\\') c = '/';
    // Most paths exist exactly as written: one look settles them.
    if (Exists(in)) return in;
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] == '/') {
            out += '/';
            ++i;
            continue;
        }
        size_t end = in.find('/', i);
        if (end == std::string::npos) end = in.size();
        out += FindComponent(out, in.substr(i, end - i));
        i = end;
    }
    return out;
}
