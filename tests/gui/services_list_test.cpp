// The built-in services list: its rows, their kinds and counts, the columns, and the rows quoted
// verbatim.
#include "resources/ServicesList.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A service entry's fields, with columns counted from 1; 0 for a field that is not there.
struct Entry {
    int index = 0;
    QString name;
    QString portAndProtocol;
    QString protocol;
    int portColumn = 0;
    int aliasColumn = 0;
    int commentColumn = 0;
    bool blankBeforeComment = false;
};

bool IsComment(const QString& row) { return row.startsWith('#'); }

// Every row that is neither a comment nor empty must parse; a row that does not is reported.
std::vector<Entry> Entries(const QStringList& rows)
{
    static const QRegularExpression layout(
        R"(^([a-z0-9_-]{3,15}) +((\d{1,5})/(tcp|udp|ddp))(?: +([^ #][^#]*?))?(?: *(# .*))?$)");
    std::vector<Entry> entries;
    for (int i = 0; i < rows.size(); ++i) {
        const QString& row = rows[i];
        if (row.isEmpty() || IsComment(row))
            continue;
        const QRegularExpressionMatch match = layout.match(row);
        EXPECT_TRUE(match.hasMatch()) << "row " << i << ": " << row.toStdString();
        if (!match.hasMatch())
            continue;
        Entry entry;
        entry.index = i;
        entry.name = match.captured(1);
        entry.portAndProtocol = match.captured(2);
        entry.protocol = match.captured(4);
        entry.portColumn = int(match.capturedStart(3)) + 1;
        if (match.hasCaptured(5))
            entry.aliasColumn = int(match.capturedStart(5)) + 1;
        if (match.hasCaptured(6)) {
            entry.commentColumn = int(match.capturedStart(6)) + 1;
            entry.blankBeforeComment = row[match.capturedStart(6) - 1] == ' ';
        }
        entries.push_back(entry);
    }
    return entries;
}

// The entries as names and ports, in stored order, section after section.
const char* const StoredEntries =
    "tcpmux 1/tcp, echo 7/tcp, echo 7/udp, discard 9/tcp, discard 9/udp, systat 11/tcp, daytime "
    "13/tcp, "
    "daytime 13/udp, netstat 15/tcp, qotd 17/tcp, msp 18/tcp, msp 18/udp, chargen 19/tcp, chargen "
    "19/udp, "
    "ftp-data 20/tcp, ftp 21/tcp, fsp 21/udp, ssh 22/tcp, ssh 22/udp, telnet 23/tcp, smtp 25/tcp, "
    "time 37/tcp, time 37/udp, rlp 39/udp, nameserver 42/tcp, whois 43/tcp, re-mail-ck 50/tcp, "
    "re-mail-ck 50/udp, domain 53/tcp, domain 53/udp, mtp 57/tcp, bootps 67/tcp, bootps 67/udp, "
    "bootpc 68/tcp, bootpc 68/udp, tftp 69/udp, gopher 70/tcp, gopher 70/udp, rje 77/tcp, finger "
    "79/tcp, "
    "www 80/tcp, www 80/udp, link 87/tcp, kerberos 88/tcp, kerberos 88/udp, supdup 95/tcp, "
    "hostnames 101/tcp, iso-tsap 102/tcp, csnet-ns 105/tcp, csnet-ns 105/udp, rtelnet 107/tcp, "
    "rtelnet 107/udp, pop2 109/tcp, pop2 109/udp, pop3 110/tcp, pop3 110/udp, sunrpc 111/tcp, "
    "sunrpc 111/udp, auth 113/tcp, sftp 115/tcp, uucp-path 117/tcp, nntp 119/tcp, ntp 123/tcp, "
    "ntp 123/udp, netbios-ns 137/tcp, netbios-ns 137/udp, netbios-dgm 138/tcp, netbios-dgm "
    "138/udp, "
    "netbios-ssn 139/tcp, netbios-ssn 139/udp, imap2 143/tcp, imap2 143/udp, snmp 161/udp, "
    "snmp-trap 162/udp, cmip-man 163/tcp, cmip-man 163/udp, cmip-agent 164/tcp, cmip-agent "
    "164/udp, "
    "xdmcp 177/tcp, xdmcp 177/udp, nextstep 178/tcp, nextstep 178/udp, bgp 179/tcp, bgp 179/udp, "
    "prospero 191/tcp, prospero 191/udp, irc 194/tcp, irc 194/udp, smux 199/tcp, smux 199/udp, "
    "at-rtmp 201/tcp, at-rtmp 201/udp, at-nbp 202/tcp, at-nbp 202/udp, at-echo 204/tcp, at-echo "
    "204/udp, "
    "at-zis 206/tcp, at-zis 206/udp, qmtp 209/tcp, qmtp 209/udp, z3950 210/tcp, z3950 210/udp, "
    "ipx 213/tcp, ipx 213/udp, imap3 220/tcp, imap3 220/udp, rpc2portmap 369/tcp, rpc2portmap "
    "369/udp, "
    "codaauth2 370/tcp, codaauth2 370/udp, ulistserv 372/tcp, ulistserv 372/udp, ldap 389/tcp, "
    "ldap 389/udp, https 443/tcp, https 443/udp, snpp 444/tcp, snpp 444/udp, saft 487/tcp, saft "
    "487/udp, "
    "npmp-local 610/tcp, npmp-local 610/udp, npmp-gui 611/tcp, npmp-gui 611/udp, hmmp-ind 612/tcp, "
    "hmmp-ind 612/udp, exec 512/tcp, biff 512/udp, login 513/tcp, who 513/udp, shell 514/tcp, "
    "syslog 514/udp, printer 515/tcp, talk 517/udp, ntalk 518/udp, route 520/udp, timed 525/udp, "
    "tempo 526/tcp, courier 530/tcp, conference 531/tcp, netnews 532/tcp, netwall 533/udp, uucp "
    "540/tcp, "
    "afpovertcp 548/tcp, afpovertcp 548/udp, remotefs 556/tcp, klogin 543/tcp, kshell 544/tcp, "
    "kerberos-adm 749/tcp, webster 765/tcp, webster 765/udp, ingreslock 1524/tcp, ingreslock "
    "1524/udp, "
    "prospero-np 1525/tcp, prospero-np 1525/udp, datametrics 1645/tcp, datametrics 1645/udp, "
    "sa-msg-port 1646/tcp, sa-msg-port 1646/udp, radius 1812/tcp, radius 1812/udp, radacct "
    "1813/tcp, "
    "radacct 1813/udp, cvspserver 2401/tcp, cvspserver 2401/udp, venus 2430/tcp, venus 2430/udp, "
    "venus-se 2431/tcp, venus-se 2431/udp, codasrv 2432/tcp, codasrv 2432/udp, codasrv-se "
    "2433/tcp, "
    "codasrv-se 2433/udp, mysql 3306/tcp, mysql 3306/udp, rfe 5002/tcp, rfe 5002/udp, cfengine "
    "5308/tcp, "
    "cfengine 5308/udp, bbs 7000/tcp, kerberos4 750/udp, kerberos4 750/tcp, kerberos_master "
    "751/udp, "
    "kerberos_master 751/tcp, passwd_server 752/udp, krb_prop 754/tcp, krbupdate 760/tcp, kpasswd "
    "761/tcp, "
    "kpop 1109/tcp, knetd 2053/tcp, zephyr-srv 2102/udp, zephyr-clt 2103/udp, zephyr-hm 2104/udp, "
    "eklogin 2105/tcp, supfilesrv 871/tcp, supfiledbg 1127/tcp, rtmp 1/ddp, nbp 2/ddp, echo 4/ddp, "
    "zip 6/ddp, poppassd 106/tcp, poppassd 106/udp, mailq 174/udp, mailq 174/tcp, ssmtp 465/tcp, "
    "gdomap 538/tcp, gdomap 538/udp, snews 563/tcp, ssl-ldap 636/tcp, omirr 808/tcp, omirr "
    "808/udp, "
    "rsync 873/tcp, rsync 873/udp, swat 901/tcp, simap 993/tcp, spop3 995/tcp, socks 1080/tcp, "
    "socks 1080/udp, rmtcfg 1236/tcp, xtel 1313/tcp, support 1529/tcp, cfinger 2003/tcp, "
    "ninstall 2150/tcp, ninstall 2150/udp, afbackup 2988/tcp, afbackup 2988/udp, icp 3130/tcp, "
    "icp 3130/udp, postgres 5432/tcp, postgres 5432/udp, fax 4557/tcp, hylafax 4559/tcp, noclog "
    "5354/tcp, "
    "noclog 5354/udp, hostmon 5355/tcp, hostmon 5355/udp, ircd 6667/tcp, ircd 6667/udp, webcache "
    "8080/tcp, "
    "webcache 8080/udp, tproxy 8081/tcp, tproxy 8081/udp, mandelspawn 9359/udp, amanda 10080/udp, "
    "kamanda 10081/tcp, kamanda 10081/udp, amandaidx 10082/tcp, amidxtape 10083/tcp, isdnlog "
    "20011/tcp, "
    "isdnlog 20011/udp, vboxd 20012/tcp, vboxd 20012/udp, jserver 22273/tcp, binkp 24554/tcp, "
    "binkp 24554/udp, asp 27374/tcp, asp 27374/udp, tfido 60177/tcp, tfido 60177/udp, fido "
    "60179/tcp, "
    "fido 60179/udp";

}  // namespace

TEST(servicesList, HoldsCommentRowsOneEmptyRowAndEntries)
{
    const QStringList rows = services::servicesList();
    ASSERT_EQ(rows.size(), 314);
    int comments = 0;
    std::vector<int> empty;
    for (int i = 0; i < rows.size(); ++i) {
        if (IsComment(rows[i]))
            ++comments;
        if (rows[i].isEmpty())
            empty.push_back(i);
    }
    EXPECT_EQ(comments, 52);
    EXPECT_EQ(empty, std::vector<int>{10});
    EXPECT_EQ(Entries(rows).size(), 261u);
}

TEST(servicesList, EntriesFollowTheColumns)
{
    for (const Entry& entry : Entries(services::servicesList())) {
        SCOPED_TRACE("row " + std::to_string(entry.index));
        // Only the two ldap entries start their port before column 17.
        const bool ldap = entry.index == 132 || entry.index == 133;
        EXPECT_EQ(entry.portColumn, ldap ? 13 : 17);
        EXPECT_EQ(entry.name == "ldap", ldap);
        if (entry.aliasColumn) {
            EXPECT_EQ(entry.aliasColumn, 33);
        }
    }
}

TEST(servicesList, CountsOfProtocolsAliasesAndComments)
{
    std::map<std::string, int> counted;
    for (const Entry& entry : Entries(services::servicesList())) {
        ++counted[entry.protocol.toStdString()];
        if (entry.aliasColumn)
            ++counted["with aliases"];
        if (entry.commentColumn) {
            ++counted["with a comment"];
            ++counted["comment in column " + std::to_string(entry.commentColumn)];
            if (!entry.blankBeforeComment)
                ++counted["comment right after the last alias"];
        }
        if (!entry.aliasColumn && !entry.commentColumn)
            ++counted["bare"];
    }
    const std::map<std::string, int> expected = {
        {"tcp", 148},
        {"udp", 109},
        {"ddp", 4},
        {"with aliases", 69},
        {"with a comment", 187},
        {"comment in column 49", 182},
        {"comment in column 57", 3},
        {"comment in column 41", 2},
        {"comment right after the last alias", 2},
        {"bare", 47},
    };
    EXPECT_EQ(counted, expected);
}

TEST(servicesList, RowsAreBlankSeparatedAndTrimmed)
{
    qsizetype longest = 0;
    for (const QString& row : services::servicesList()) {
        EXPECT_FALSE(row.contains('\t')) << row.toStdString();
        EXPECT_FALSE(row.endsWith(' ')) << row.toStdString();
        longest = std::max(longest, row.size());
    }
    EXPECT_EQ(longest, 88);
}

TEST(servicesList, EntriesInStoredOrder)
{
    QStringList entries;
    for (const Entry& entry : Entries(services::servicesList()))
        entries << entry.name + ' ' + entry.portAndProtocol;
    EXPECT_EQ(entries.join(", ").toStdString(), StoredEntries);
}

TEST(servicesList, QuotedRowsVerbatim)
{
    const struct {
        int index;
        const char* row;
    } quoted[] = {
        {0, "# /etc/services:"},
        {2, "#"},
        {3, "# Network services, Internet style"},
        {4, "#"},
        {5, "# Note that it is presently the policy of IANA to assign a single well-known"},
        {9, "# are included, only the more common ones."},
        {10, ""},
        {11, "tcpmux          1/tcp                           # TCP port service multiplexer"},
        {12, "echo            7/tcp"},
        {14, "discard         9/tcp           sink null"},
        {31, "# 24 - private"},
        {33, "# 26 - unassigned"},
        {53, "www             80/tcp          http            # WorldWideWeb HTTP"},
        {59, "# 100 - reserved"},
        {68, "#3com-tsmux     106/tcp         poppassd"},
        {69, "#3com-tsmux     106/udp         poppassd"},
        {72, "pop2            109/tcp         pop-2   postoffice      # POP version 2"},
        {132, "ldap        389/tcp                     # Lightweight Directory Access Protocol"},
        {144, "hmmp-ind        612/tcp         dqs313_intercell# HMMP Indication / DQS"},
        {146, "#"},
        {147, "# UNIX specific services"},
        {148, "#"},
        {172, "#"},
        {175, "#"},
        {176, "# From ``Assigned Numbers'':"},
        {177, "#"},
        {181, "#"},
        {189, "#"},
        {219, "#"},
        {220, "#"},
        {221, "# Kerberos (Project Athena/MIT) services"},
        {224, "#"},
        {227, "kerberos_master 751/udp                         # Kerberos authentication"},
        {239, "#"},
        {240, "# Unofficial but necessary (for NetBSD) services"},
        {241, "#"},
        {244, "#"},
        {245, "# Datagram Delivery Protocol services"},
        {246, "#"},
        {247,
         "rtmp            1/ddp                           # Routing Table Maintenance Protocol"},
        {251, "#"},
        {252, "# Services added for the Debian GNU/Linux distribution"},
        {296, "amanda          10080/udp                       # amanda backup services"},
        {313, "fido            60179/udp                       # Ifmail"},
    };
    const QStringList rows = services::servicesList();
    ASSERT_EQ(rows.size(), 314);
    for (const auto& expected : quoted)
        EXPECT_EQ(rows[expected.index].toStdString(), expected.row) << "row " << expected.index;
}

TEST(servicesList, CommentBlocksToldInWords)
{
    const QStringList rows = services::servicesList();
    ASSERT_EQ(rows.size(), 314);
    // The revision tag of the version-control system the database was kept in.
    EXPECT_TRUE(rows[1].startsWith("# $Id: ") && rows[1].endsWith(" $")) << rows[1].toStdString();
    const struct {
        int first;
        int last;
        const char* start;
    } blocks[] = {
        {5, 9, "# "},      // the note on port assignment
        {64, 67, "# "},    // the note on the poppassd alias
        {178, 180, "#>"},  // quoted paragraph on registered ports
        {182, 188, "#>"},  // quoted paragraph on service contact ports
        {222, 223, "# "},  // the Kerberos note
    };
    for (const auto& block : blocks)
        for (int i = block.first; i <= block.last; ++i)
            EXPECT_TRUE(rows[i].startsWith(block.start) && rows[i].size() > 2) << "row " << i;
}

// Columns 16 to 21 of a comment row never begin with a number, so a pick of it yields 0; the two
// commented-out entries are the exception.
TEST(servicesList, CommentRowsHoldNoPortWhereThePickLooks)
{
    static const QRegularExpression number(R"(^ *[+-]?\d)");
    const QStringList rows = services::servicesList();
    for (int i = 0; i < rows.size(); ++i) {
        if (!IsComment(rows[i]))
            continue;
        const bool commentedOutEntry = i == 68 || i == 69;
        EXPECT_EQ(number.match(rows[i].mid(15, 6)).hasMatch(), commentedOutEntry) << "row " << i;
    }
}
