// The Linux readings' parsers against fixtures of /proc's files, and their
// sysfs walkers against small fixture trees (this machine may have no sensor,
// no wireless link and no removable disk). Linux only.
#ifdef __linux__
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "os/linux/readings_parse.hpp"
#include "os/linux/readings_sysfs.hpp"
#include "support/standin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hostpulse::os;
using namespace hostpulse::os::procfs;
using hostpulse::Status;
using hostpulse::test::TempDir;

// Makes the missing folders first and replaces a file that is already there. The stream is a
// temporary, so the file is written out and closed by the end of the statement, before a parser
// opens it.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(LinuxParse, CoreTimesFoldTheKernelsColumnsIntoUserSystemIdle) {
    const std::string stat = "cpu  28940 5 10119 12554 386 3 116 7 0 0\n"
                             "cpu0 14136 5 4555 7285 14 3 40 7 100 0\n"
                             "cpu1 14803 0 5564 5268 371 0 75 0 0 0\n"
                             "cpu3 1 2 3 4\n" // cpu2 offline; a kernel before 2.6.11 stops after idle
                             "intr 269440 0 0 0\n"
                             "ctxt 528955\n"
                             "btime 1765900000\n";
    std::vector<CoreTimes> cores(7); // a longer earlier reading is replaced
    ASSERT_TRUE(parseCoreTimes(stat, cores));
    // Four lines begin with cpu, but the first is the total over all cores and gives no entry.
    // Entries follow the order of the lines, not the core numbers, so cpu3 is found at index 2.
    ASSERT_EQ(cores.size(), 3u);
    // user + nice; system + irq + softirq + steal; idle + iowait. Guest (100) is inside user already.
    EXPECT_EQ(cores[0].user, 14141u);
    // The numbers are 4555 + 3 + 40 + 7 = 4605, while idle is 7285 + 14 = 7299. Adding the guest
    // column as well would count the same time twice.
    EXPECT_EQ(cores[0].system, 4555u + 3 + 40 + 7);
    EXPECT_EQ(cores[0].idle, 7285u + 14);
    EXPECT_EQ(cores[1].user, 14803u);
    EXPECT_EQ(cores[1].system, 5564u + 75);
    EXPECT_EQ(cores[1].idle, 5268u + 371);
    // With only four columns the later ones count as zero: user is 1 + 2, system 3 and idle 4.
    EXPECT_EQ(cores[2].user, 3u);
    EXPECT_EQ(cores[2].system, 3u);
    EXPECT_EQ(cores[2].idle, 4u);

    // A total without any core, a figure that is no number, a core with three columns and an empty
    // text all fail. The vector still holds entries from the good reading at first, so the
    // emptiness check has something to prove.
    for (const char* bad : {"cpu  1 2 3 4\nintr 5\n", "cpu0 1 2 3 4\ncpu1 1 2 x 4\n", "cpu0 1 2 3\n", ""}) {
        const Status s = parseCoreTimes(bad, cores);
        EXPECT_FALSE(s) << bad;
        EXPECT_TRUE(cores.empty()) << bad; // nothing half-read passes for a reading
        if (!s) {
            EXPECT_NE(s.message().find("/proc/stat"), std::string::npos);
        }
    }
}

TEST(LinuxParse, NetDevReadsLongNamesAnd64BitCounters) {
    const std::string dev = "Inter-|   Receive                                                |  Transmit\n"
                            " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
                            "drop fifo colls carrier compressed\n"
                            "    lo:    3267      29    0    0    0     0          0         0     3267      29    0   "
                            " 0    0     0       0          0\n"
                            "  eth0: 344050785    7513    0    0    0     0          0         0   259331    3638    0 "
                            "   0    0     0       0          0\n"
                            // Older kernels put no blank after the colon; a 15-character name fills the column.
                            "veth1a2b3c4d5e6:18446744073709551000 5 0 0 0 0 0 0 4294967296000 7 0 0 0 0 0 0\n";
    std::vector<InterfaceCounters> list(5);
    // eth0 will land in this used entry. Flags left from an earlier reading must be cleared, not
    // carried over to whichever interface takes the place.
    list[1].up = list[1].loopback = list[1].virtualOrFilter = true;
    ASSERT_TRUE(parseNetDev(dev, list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "lo");
    EXPECT_EQ(list[0].receiveBytes, 3267u);
    EXPECT_EQ(list[1].name, "eth0");
    EXPECT_EQ(list[1].receiveBytes, 344050785u);
    // Received bytes are the first figure after the colon and sent bytes the ninth.
    EXPECT_EQ(list[1].transmitBytes, 259331u);
    EXPECT_FALSE(list[1].up || list[1].loopback || list[1].virtualOrFilter); // left for the sysfs walk
    EXPECT_EQ(list[2].name, "veth1a2b3c4d5e6");
    // This value lies just under 2^64, so it fits neither a signed 64-bit integer nor, exactly, a
    // double. The sent figure below is 1000 * 2^32 and would be lost in 32 bits.
    EXPECT_EQ(list[2].receiveBytes, 18446744073709551000u);
    EXPECT_EQ(list[2].transmitBytes, 4294967296000u);

    // In turn: a line of three figures after one of nine, a line without a colon, and a line whose
    // name is empty. One bad line discards the whole reading, including interfaces already parsed.
    for (const char* bad :
         {"  eth0: 1 2 3 4 5 6 7 8 9\n  eth1: 1 2 3\n", "eth0 1 2 3 4 5 6 7 8 9 10\n", ": 1 2 3 4 5 6 7 8 9\n"}) {
        const Status s = parseNetDev(bad, list);
        EXPECT_FALSE(s) << bad;
        EXPECT_TRUE(list.empty()) << bad; // nothing half-read passes for a reading
        if (!s) {
            EXPECT_NE(s.message().find("/proc/net/dev"), std::string::npos);
        }
    }
}

TEST(LinuxParse, AnInterfaceIsUpWhenItsOperstateSaysSoOrIsUnknownButAdministrativelyUp) {
    // The operstate is asked first: "up" wins even without the administrative flag, and "down"
    // loses even with it. The flag decides only for "unknown", which drivers without a link state
    // report. An empty text, as from a file that could not be read, counts as down.
    const struct {
        const char* operstate;
        bool adminUp;
        bool up;
    } cases[] = {
        {"up\n", false, true},       {"unknown\n", true, true}, // loopback, tun, wireguard
        {"unknown\n", false, false}, {"down\n", true, false},
        {"dormant\n", true, false},  {"lowerlayerdown\n", true, false},
        {"notpresent", true, false}, {"", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(interfaceIsUp(c.operstate, c.adminUp), c.up) << c.operstate << c.adminUp;
    }
}

TEST(LinuxParse, DiskStatsInBytesWithBusyTime) {
    const std::string stats =
        "   7       0 loop0 10 0 80 0 0 0 0 0 0 4 0 0 0 0 0 0 0\n"
        "   8       0 sda 27888 6421 2460714 5827 16547 6380 5254784 11927 0 6972 20091 4791 14 344792 752 1691 1584\n"
        "   8       1 sda1 27000 6000 2400000 5000 16000 6000 5200000 11000 0 6000 19000 0 0 0 0\n"
        " 253       0 dm-0 100 0 800 0 200 0 1600 0 0 50 0\n"
        " 259       0 nvme0n1 1 0 8 0 2 0 16 0 0 3 0\n"
        "   8      17 sdb1 1 2 3 4\n"; // a partition on kernels before 2.6.25: no I/O time
    std::vector<DiskCounters> disks(9);
    parseDiskStats(stats, disks);
    // Six lines give five entries: sdb1 has too few figures and is left out without failing the
    // rest. Loop devices, partitions and dm-0 are still in the list, since sorting those out is
    // left to mayBePhysicalDisk and keepPhysicalDisks.
    ASSERT_EQ(disks.size(), 5u);
    EXPECT_EQ(disks[1].name, "sda");
    // The third, seventh and tenth figures after the name are used. /proc/diskstats counts in
    // sectors of 512 bytes whatever the disk's own sector size, so 2460714 sectors make 1259885568
    // bytes.
    EXPECT_EQ(disks[1].readBytes, 2460714ull * 512);
    EXPECT_EQ(disks[1].writeBytes, 5254784ull * 512);
    EXPECT_EQ(disks[1].busyMilliseconds, 6972u);
    EXPECT_EQ(disks[4].name, "nvme0n1");
    EXPECT_EQ(disks[4].writeBytes, 16u * 512);
    EXPECT_EQ(disks[4].busyMilliseconds, 3u);
}

TEST(LinuxParse, OnlyNamesOfPossiblyPhysicalDisksPass) {
    // The name is only a first sieve, hence "may be". It lets through forms that are easy to lose,
    // such as two letters after sd or a slash inside the name.
    for (const char* name : {"sda", "sdaa", "nvme0n1", "vda", "xvda", "hda", "mmcblk0", "cciss/c0d0"}) {
        EXPECT_TRUE(mayBePhysicalDisk(name)) << name;
    }
    // mmcblk0boot0 and mmcblk0rpmb begin like the accepted mmcblk0, so a test of the prefix alone
    // would let them in. The empty name must be refused too.
    for (const char* name : {"loop0", "ram0", "zram0", "dm-0", "md0", "md127", "nbd3", "rbd0", "sr0", "fd0",
                             "mmcblk0boot0", "mmcblk0rpmb", ""}) {
        EXPECT_FALSE(mayBePhysicalDisk(name)) << name;
    }
}

TEST(LinuxParse, WholeDisksAreThoseSysBlockListsOutsideTheVirtualDevices) {
    TempDir tree;
    const fs::path block = tree.path() / "block";
    fs::create_directories(block);
    // The link targets do not exist in this tree, so the answer has to come from the text of the
    // link and not from following it. A target under devices/virtual marks a device without
    // hardware of its own.
    fs::create_symlink("../devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", block / "sda");
    fs::create_symlink("../devices/virtual/block/nbd0", block / "nbd0");
    fs::create_symlink("../devices/virtual/block/bcache0", block / "bcache0");
    // A file name cannot hold a slash, so sysfs writes "!" in its place. The disk is called
    // cciss/c0d0 in the list below and must be looked up as cciss!c0d0.
    fs::create_symlink("../devices/pci0000:00/0000:00:05.0/cciss0/cciss!c0d0", block / "cciss!c0d0");
    fs::create_directories(block / "hda"); // sysfs before links: a folder
    std::vector<DiskCounters> disks;
    // sda1, loop0 and gone have no entry in the block folder and fall out for that reason; nbd0
    // and bcache0 have one but link to virtual devices. The disks that remain keep their order.
    for (const char* name : {"sda", "sda1", "nbd0", "bcache0", "cciss/c0d0", "hda", "loop0", "gone"}) {
        disks.push_back({name, 1, 2, 3});
    }
    keepPhysicalDisks(block.string(), disks);
    std::vector<std::string> names;
    for (const auto& d : disks) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"sda", "cciss/c0d0", "hda"}));
}

TEST(LinuxParse, MountInfoDecodesEscapesAndKeepsTheDevice) {
    std::string decoded;
    // The escapes are three octal digits: 040 is a blank, 011 a tab, 012 a line feed and 134 the
    // backslash itself. "\04" is a digit short and "\999" is not octal, so both stay as written.
    appendDecodedMountField("a\\040b\\011c\\012d\\134e\\04\\999", decoded);
    EXPECT_EQ(decoded, "a b\tc\nd\\e\\04\\999");

    std::vector<MountEntry> mounts(4);
    // The number of optional fields, such as shared:5, differs from line to line. The file system
    // and source can therefore be found only from the lone dash onwards; the first line has two
    // such fields and the second none.
    ASSERT_TRUE(
        parseMountInfo("29 27 8:3 /my\\040dir /home/my\\040files rw,relatime shared:5 master:2 - ext4 /dev/sda3 rw\n"
                       "31 27 0:40 / /mnt/nas rw - nfs4 server:/export rw,vers=4.2\n",
                       mounts));
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].major, 8u);
    EXPECT_EQ(mounts[0].minor, 3u);
    EXPECT_EQ(mounts[0].root, "/my dir");
    EXPECT_EQ(mounts[0].mountPoint, "/home/my files");
    EXPECT_EQ(mounts[0].fileSystem, "ext4");
    EXPECT_EQ(mounts[0].source, "/dev/sda3");
    EXPECT_EQ(mounts[1].major, 0u);
    EXPECT_EQ(mounts[1].minor, 40u);
    EXPECT_EQ(mounts[1].fileSystem, "nfs4");

    // A good line followed by a cut one, a device number without its colon, and a line without the
    // dash. Each leaves the list empty, not filled up to the fault.
    for (const char* bad : {"27 1 8:2 / / rw - ext4 /dev/sda2 rw\n27 1 8:2 /\n",
                            "27 1 8-2 / / rw - ext4 /dev/sda2 rw\n", "27 1 8:2 / / rw shared:1\n"}) {
        const Status s = parseMountInfo(bad, mounts);
        EXPECT_FALSE(s) << bad;
        EXPECT_TRUE(mounts.empty()) << bad; // nothing half-read passes for a reading
        if (!s) {
            EXPECT_NE(s.message().find("mountinfo"), std::string::npos);
        }
    }
}

TEST(LinuxParse, VolumesAreTheRealFileSystemsEachDeviceOnce) {
    const std::string filesystems =
        "nodev\tsysfs\nnodev\ttmpfs\nnodev\tproc\n\text4\n\tvfat\nnodev\tnfs4\nnodev\tfuse\n\tfuseblk\n"
        "nodev\tzfs\n\tbtrfs\n\tsquashfs\n\tiso9660\nnodev\toverlay\nnodev\tcgroup2\n";
    std::vector<std::string> nodev;
    // Only lines marked nodev are collected; ext4, vfat and the others with an empty first column
    // need a block device. The choice of volumes below takes this list as input.
    parseNodevFileSystems(filesystems, nodev);
    EXPECT_EQ(nodev, (std::vector<std::string>{"sysfs", "tmpfs", "proc", "nfs4", "fuse", "zfs", "overlay", "cgroup2"}));

    // In the desktop case /srv/bind shares device 8:3 with /home/my files and /home2 shares 0:46
    // with /data, so each is dropped. For 8:33 the later /mnt/whole wins over /mnt/sub because it
    // shows the file system from its root. zfs stays although it is nodev, while squashfs and
    // iso9660 go although they are not.
    const struct {
        const char* what;
        std::string mountinfo;
        std::vector<std::string> volumes;
    } cases[] = {
        {"a desktop",
         "21 27 0:20 / /proc rw,relatime shared:12 - proc proc rw\n"
         "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
         "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
         "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
         "28 27 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
         "29 27 8:3 / /home/my\\040files rw shared:5 master:2 - ext4 /dev/sda3 rw\n"
         "30 27 8:3 /shared /srv/bind rw - ext4 /dev/sda3 rw\n"
         "31 27 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
         "32 27 0:41 / /home/u/remote rw - fuse.sshfs u@host:/ rw\n"
         "33 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
         "34 27 0:45 / /tank rw - zfs tank rw,xattr\n"
         "35 27 0:46 / /data rw - btrfs /dev/sdb1 rw\n"
         "36 27 0:46 /@home /home2 rw - btrfs /dev/sdb1 rw\n"
         "37 27 8:33 /sub /mnt/sub rw - ext4 /dev/sdc1 rw\n"
         "38 27 8:33 / /mnt/whole rw - ext4 /dev/sdc1 rw\n"
         "39 27 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
         "40 27 8:49 / /media/usb rw - fuseblk /dev/sdd1 rw\n"
         "41 27 0:50 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {"/", "/boot/efi", "/home/my files", "/tank", "/data", "/mnt/whole", "/media/usb"}},
        {"a container: the root on overlay, a host folder bound in",
         "500 400 0:60 / / rw - overlay overlay rw,lowerdir=/a,upperdir=/b\n"
         "501 500 0:61 / /proc rw - proc proc rw\n"
         "502 500 254:0 /home/me/project /work rw - ext4 /dev/vda rw\n"
         "503 500 254:0 /var/lib/docker/containers/x/hosts /etc/hosts rw - ext4 /dev/vda rw\n",
         {"/", "/work"}},
        {"the initial RAM file system under the real root",
         "1 1 0:1 / / rw - rootfs rootfs rw\n"
         "15 1 8:1 / / rw - ext4 /dev/sda1 rw\n",
         {"/"}},
        {"a mount over an earlier one at the same place",
         "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
         "28 27 8:17 / /data rw - ext4 /dev/sdb1 rw\n"
         "29 27 8:33 / /data rw - xfs /dev/sdc1 rw\n",
         {"/", "/data"}},
    };
    // Both vectors are reused, so each call has to replace what the last one left. The check after
    // the loop reads them once more and relies on the case with two mounts at /data being the last
    // in the table.
    std::vector<MountEntry> mounts;
    std::vector<std::size_t> chosen;
    for (const auto& c : cases) {
        ASSERT_TRUE(parseMountInfo(c.mountinfo, mounts)) << c.what;
        // chosen receives indices into mounts, which hold only until mounts is parsed again. In
        // the container case the overlay at / is kept although overlay is nodev, and /work alone
        // stands for device 254:0, so the bound /etc/hosts adds nothing.
        chooseVolumeMounts(mounts, nodev, chosen);
        std::vector<std::string> names;
        for (const std::size_t i : chosen) names.push_back(mounts[i].mountPoint);
        EXPECT_EQ(names, c.volumes) << c.what;
    }
    // The later mount at /data is the one seen there.
    EXPECT_EQ(mounts[chosen[1]].fileSystem, "xfs");
}

TEST(LinuxParse, RemovableIsTheDisksFlagForItsPartitionsToo) {
    TempDir tree;
    const fs::path devices = tree.path() / "devices";
    writeFile(devices / "sda" / "removable", "0\n");
    // The partition's folder has no removable file of its own. For 8:17 the lookup has to go from
    // sdb1 up to sdb, where it finds the 1.
    fs::create_directories(devices / "sda" / "sda1");
    writeFile(devices / "sdb" / "removable", "1\n");
    fs::create_directories(devices / "sdb" / "sdb1");
    const fs::path block = tree.path() / "dev" / "block";
    fs::create_directories(block);
    fs::create_symlink("../../devices/sda", block / "8:0");
    fs::create_symlink("../../devices/sda/sda1", block / "8:1");
    fs::create_symlink("../../devices/sdb", block / "8:16");
    fs::create_symlink("../../devices/sdb/sdb1", block / "8:17");
    const struct {
        std::uint32_t major, minor;
        // 9:9 and 0:45 have no link under dev/block; a device that cannot be looked up counts as
        // not removable.
        bool removable;
    } cases[] = {{8, 0, false}, {8, 1, false}, {8, 16, true}, {8, 17, true}, {9, 9, false}, {0, 45, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isRemovableDevice(block.string(), c.major, c.minor), c.removable) << c.major << ":" << c.minor;
    }
}

TEST(LinuxParse, UptimeInMillisecondsWithoutFloatingPoint) {
    // Only the first figure is used. The digits after the point are scaled by their place: 262.02
    // is 262000 + 20, while the single digit in 12345.6 means 600. 31536000990 needs more than 32
    // bits, and 4294967290 is just below that limit.
    const struct {
        const char* text;
        std::uint64_t milliseconds;
    } cases[] = {{"262.02 125.54\n", 262020},         {"0.00 0.00\n", 0},
                 {"12345.6 1.0\n", 12345600},         {"7 1\n", 7000},
                 {"31536000.99 9.99\n", 31536000990}, {"4294967.29 1.00\n", 4294967290}};
    for (const auto& c : cases) {
        const auto r = parseUptimeMilliseconds(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r.value(), c.milliseconds) << c.text;
    }
    // A fault before the point spoils the reading even if digits came first, as in 12x.5, and an
    // uptime below zero is refused.
    for (const char* bad : {"", "abc", "12x.5 1", "-3.00 1"}) {
        const auto r = parseUptimeMilliseconds(bad);
        EXPECT_FALSE(r) << bad;
        if (!r) {
            EXPECT_NE(r.message().find("/proc/uptime"), std::string::npos);
        }
    }
}

TEST(LinuxParse, ProcessStatTakesTheNameUpToTheLastParenthesis) {
    // The name may itself hold blanks and parentheses, so the columns can be counted only after
    // the last ")". CPU time is the user and system columns added, 250 + 75 = 325 in the first
    // row; the two columns for waited-for children that follow are left out.
    const struct {
        const char* stat;
        std::uint32_t pid;
        const char* name;
        std::uint64_t cpuTime;
        std::uint64_t residentPages;
    } cases[] = {
        {"1234 (my ) (weird) name) S 1 1234 1234 0 -1 4194560 100 0 0 0 250 75 0 0 20 0 1 0 5000 10485760 2560 "
         "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n",
         1234, "my ) (weird) name", 325, 2560},
        // A real-time process: negative priority; negative nice.
        {"77 (rtkit-daemon) S 1 77 77 0 -1 1077936448 300 0 0 0 12 34 0 0 -100 -20 3 0 900 300000000 800 "
         "18446744073709551615 0 0\n",
         77, "rtkit-daemon", 46, 800},
        // A kernel thread holds no memory.
        {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 3 0 0 20 0 1 0 1 0 0 18446744073709551615 0 0 0\n", 2, "kthreadd",
         3, 0},
        {"9 () Z 1 9 9 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 9 0 0 0\n", 9, "", 2, 0},
    };
    // One entry serves every row, so a shorter name, even the empty one of process 9, must fully
    // replace the longer one before it.
    ProcessEntry entry;
    entry.name = "a longer name from an earlier reading";
    for (const auto& c : cases) {
        ASSERT_TRUE(parseProcessStat(c.stat, 4096, entry)) << c.stat;
        EXPECT_EQ(entry.pid, c.pid);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.cpuTime, c.cpuTime) << c.stat;
        // The second argument is the page size: 2560 pages of 4096 bytes are 10485760 bytes.
        EXPECT_EQ(entry.residentBytes, c.residentPages * 4096) << c.stat;
    }
    // In turn: no closing parenthesis, a pid that is no number, a line that ends before the memory
    // column, a user time that is no number, and an empty text.
    for (const char* bad :
         {"1234 (cut", "x (a) S 1 2 3 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 9 0 0\n",
          "5 (short) S 1 5 5 0 -1 0 0 0 0 0 1 1\n", "5 (bad) S 1 5 5 0 -1 0 0 0 0 0 x 1 0 0 20 0 1 0 9 0 0\n", ""}) {
        EXPECT_FALSE(parseProcessStat(bad, 4096, entry)) << bad;
    }
}

TEST(LinuxParse, ACutProcessNameIsWidenedFromArgvZero) {
    // The kernel keeps at most 15 characters of a process name, so only a name of exactly 15 may
    // be cut. It is widened when the last path part of argv[0] begins with it and is longer. The
    // strings carry explicit lengths because arguments are separated by zero bytes, at which a
    // plain literal would end.
    const struct {
        const char* comm;
        std::string cmdline;
        const char* shown;
    } cases[] = {
        {"gnome-shell-cal", std::string("/usr/libexec/gnome-shell-calendar-server\0--flag\0", 48),
         "gnome-shell-calendar-server"},
        {"long-daemon-nam", std::string("long-daemon-name\0", 17), "long-daemon-name"},
        {"short", "/usr/bin/shortened", "short"},                                          // not cut: left alone
        {"sshd-session-ab", std::string("sshd: user@pts/0\0", 17), "sshd-session-ab"},     // argv[0] rewritten
        {"kworker/0:1-eve", "", "kworker/0:1-eve"},                                        // kernel threads have none
        {"exactly-fifteen", std::string("/bin/exactly-fifteen\0", 21), "exactly-fifteen"}, // not longer
    };
    for (const auto& c : cases) {
        std::string name = c.comm;
        widenCutProcessName(c.cmdline, name);
        EXPECT_EQ(name, c.shown) << c.comm;
    }
}

TEST(LinuxParse, MillidegreesToDegrees) {
    // The figure is divided by 1000. The results compared here are exact in binary, so plain
    // equality works.
    EXPECT_EQ(parseMillidegrees("45000\n"), 45.0);
    EXPECT_EQ(parseMillidegrees("-5500\n"), -5.5);
    EXPECT_EQ(parseMillidegrees("0"), 0.0);
    // The whole text must be one integer: something after it or a decimal point gives no value. No
    // value differs from 0 degrees, which is a valid reading.
    for (const char* bad : {"", "\n", "abc", "45000 x", "4.5"}) {
        EXPECT_FALSE(parseMillidegrees(bad)) << bad;
    }
}

TEST(LinuxParse, InterfaceStatesFromTheirSysfsFolders) {
    // Names the kernel does not know, so the states come from the fixture tree.
    TempDir tree;
    const fs::path net = tree.path() / "net";
    // Builds one interface folder. The device link leads nowhere in this tree, so its mere
    // presence has to count as hardware; a check that follows the link would call every interface
    // virtual.
    const auto iface = [&](const char* name, const char* flags, const char* operstate, bool device) {
        writeFile(net / name / "flags", flags);
        writeFile(net / name / "operstate", operstate);
        if (device) fs::create_symlink("../../../devices/pci0000:00/0000:00:03.0", net / name / "device");
    };
    // In the flags, bit 0x1 means administratively up and 0x8 loopback, so 0x9 is both. fxwg0 has
    // 0x91, with the up bit set, and is up despite its unknown state; fxwlan0 has that bit too,
    // but its dormant state keeps it down.
    iface("fxlo", "0x9\n", "unknown\n", false);
    iface("fxeth0", "0x1003\n", "up\n", true);
    iface("fxwg0", "0x91\n", "unknown\n", false);
    iface("fxeth1", "0x1002\n", "down\n", true);
    iface("fxwlan0", "0x1003\n", "dormant\n", true);
    iface("fxbr0", "0x1003\n", "up\n", false);
    const struct {
        const char* name;
        bool up, loopback, virtualOrFilter;
    } cases[] = {
        {"fxlo", true, true, true},      {"fxeth0", true, false, false},   {"fxwg0", true, false, true},
        {"fxeth1", false, false, false}, {"fxwlan0", false, false, false}, {"fxbr0", true, false, true},
        {"fxgone0", false, false, true}, // removed between the two reads
    };
    std::vector<InterfaceCounters> list;
    // Each flag starts as the opposite of what is expected, so one that is left untouched shows up
    // as a failure.
    for (const auto& c : cases) list.push_back({c.name, 1, 2, !c.up, !c.loopback, !c.virtualOrFilter});
    readInterfaceStates(net.string(), list);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].up, cases[i].up) << cases[i].name;
        EXPECT_EQ(list[i].loopback, cases[i].loopback) << cases[i].name;
        EXPECT_EQ(list[i].virtualOrFilter, cases[i].virtualOrFilter) << cases[i].name;
        // The walk fills in states only; the counters from the earlier parse must survive it.
        EXPECT_EQ(list[i].receiveBytes, 1u);
    }
}

TEST(LinuxParse, WhatSysfsSaidOfANameIsKeptWhileTheNameStaysAndLookedAtAfreshWhenItComesBack) {
    // Read every step, an interface's hardware and a disk's kind are looked up
    // once while the name stays; a name that leaves and comes back may be
    // another device by then.
    TempDir tree;
    const fs::path net = tree.path() / "net";
    const fs::path block = tree.path() / "block";
    writeFile(net / "fxusb0" / "flags", "0x1003\n");
    writeFile(net / "fxusb0" / "operstate", "up\n");
    fs::create_symlink("../../../devices/pci0000:00/0000:00:14.0/usb1", net / "fxusb0" / "device");
    fs::create_directories(block);
    fs::create_symlink("../devices/pci0000:00/0000:00:1f.2/ata1/block/sdb", block / "sdb");

    // One memory for each kind of name, kept by the caller and passed to every read. The lists
    // inside the lambda are new each time, so only these two carry anything from one read to the
    // next.
    NameFacts hardware;
    NameFacts physical;
    const auto read = [&](bool present) {
        std::vector<InterfaceCounters> interfaces;
        std::vector<DiskCounters> disks;
        if (present) {
            interfaces.push_back({"fxusb0", 1, 2});
            disks.push_back({"sdb", 1, 2, 3});
        }
        readInterfaceStates(net.string(), interfaces, &hardware);
        keepPhysicalDisks(block.string(), disks, &physical);
        return std::pair(interfaces, disks);
    };
    auto [interfaces, disks] = read(true);
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_FALSE(interfaces[0].virtualOrFilter);
    EXPECT_EQ(disks.size(), 1u);

    // Unplugged between two reads; the same names come back as a virtual
    // interface and a virtual disk.
    read(false);
    // A name is forgotten by a read whose list lacks it, here an empty list. This is what makes
    // the next look at the same name a fresh one.
    EXPECT_TRUE(hardware.known.empty());
    EXPECT_TRUE(physical.known.empty());
    fs::remove(net / "fxusb0" / "device");
    fs::remove(block / "sdb");
    fs::create_symlink("../devices/virtual/block/sdb", block / "sdb");
    std::tie(interfaces, disks) = read(true);
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_TRUE(interfaces[0].virtualOrFilter);
    // Had the first answer been kept, sdb would still pass as physical although its link now leads
    // under devices/virtual.
    EXPECT_TRUE(disks.empty());
}

TEST(LinuxParse, TemperaturesFromThermalZonesAndHwmonChips) {
    TempDir tree;
    const fs::path& sys = tree.path();
    // A zone takes its name from type and its figure from temp, in thousandths of a degree: 48000
    // becomes 48.
    writeFile(sys / "thermal/thermal_zone0/type", "x86_pkg_temp\n");
    writeFile(sys / "thermal/thermal_zone0/temp", "48000\n");
    writeFile(sys / "thermal/thermal_zone1/type", "acpitz\n");
    fs::create_directories(sys / "thermal/thermal_zone1/temp"); // unreadable (EISDIR): left out
    writeFile(sys / "thermal/thermal_zone10/type", "iwlwifi_1\n");
    writeFile(sys / "thermal/thermal_zone10/temp", "-5000\n");
    fs::create_directories(sys / "thermal/cooling_device0");

    writeFile(sys / "hwmon/hwmon0/name", "coretemp\n");
    writeFile(sys / "hwmon/hwmon0/temp1_input", "52000\n");
    writeFile(sys / "hwmon/hwmon0/temp1_label", "Package id 0\n");
    writeFile(sys / "hwmon/hwmon0/temp2_input", "50000\n");
    writeFile(sys / "hwmon/hwmon0/temp2_label", "Core 0\n");
    writeFile(sys / "hwmon/hwmon0/temp10_input", "49000\n"); // no label
    // Voltage and fan inputs end in _input as well; only names starting with temp are
    // temperatures.
    writeFile(sys / "hwmon/hwmon0/in0_input", "1200\n");
    writeFile(sys / "hwmon/hwmon0/fan1_input", "900\n");
    // The thermal core's mirror of zone 0 lives below the zone: not listed twice.
    writeFile(sys / "devices/virtual/thermal/thermal_zone0/hwmon1/name", "x86_pkg_temp\n");
    writeFile(sys / "devices/virtual/thermal/thermal_zone0/hwmon1/temp1_input", "48000\n");
    // This link does resolve, and its figure could be read. The thermal zone in the path it leads
    // to is what gives the mirror away.
    fs::create_symlink("../devices/virtual/thermal/thermal_zone0/hwmon1", sys / "hwmon/hwmon1");
    // An old driver keeps its attributes in the device's folder.
    writeFile(sys / "hwmon/hwmon2/device/name", "it87\n");
    writeFile(sys / "hwmon/hwmon2/device/temp1_input", "30000\n");
    writeFile(sys / "hwmon/hwmon3/name", "nvme\n");
    // An input that cannot be read drops only itself; temp2 of the same chip is still listed.
    fs::create_directories(sys / "hwmon/hwmon3/temp1_input");
    writeFile(sys / "hwmon/hwmon3/temp2_input", "40000\n");
    writeFile(sys / "hwmon/hwmon3/temp2_label", "Sensor 1\n");

    // Starts with a leftover entry, which must not appear in the result.
    std::vector<TemperatureSensor> sensors(1);
    ASSERT_TRUE(readTemperaturesFrom(sys.string(), sensors));
    std::vector<std::pair<std::string, double>> got;
    for (const auto& s : sensors) got.emplace_back(s.name, s.celsius);
    // Zones come before chips, and inputs go by number, not by text: temp10 follows temp2. A
    // chip's sensor is its name and label, or, without a label, the file name before _input, as in
    // "it87 temp1".
    const std::vector<std::pair<std::string, double>> expected{
        {"x86_pkg_temp", 48},    {"iwlwifi_1", -5},  {"coretemp Package id 0", 52}, {"coretemp Core 0", 50},
        {"coretemp temp10", 49}, {"it87 temp1", 30}, {"nvme Sensor 1", 40}};
    EXPECT_EQ(got, expected);

    // No sensor at all is an empty success; no sysfs at all is a failure.
    TempDir empty;
    // sensors still holds the seven readings from above, so both calls have to clear it, the
    // failing one included.
    EXPECT_TRUE(readTemperaturesFrom(empty.path().string(), sensors));
    EXPECT_TRUE(sensors.empty());
    const Status missing = readTemperaturesFrom((empty.path() / "absent").string(), sensors);
    EXPECT_FALSE(missing);
    EXPECT_TRUE(sensors.empty());
}

} // namespace
#endif
