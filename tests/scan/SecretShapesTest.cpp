#include "core/scan/nets/SecretShapes.h"

#include "ScanPrint.h"

#include <gtest/gtest.h>

using namespace vemra;

namespace {

QString m(int count) { return QString(8, QChar(0x2022)) + ' ' + QString::number(count) + " chars"; }

}  // namespace

// What a scan keeps of a line: words, names, paths, numbers, dates,
// versions, hosts and web addresses stay readable; whatever could be a
// secret by its shape is masked, and a line masked once stays as it is.
TEST(SecretShapes, PlainWordsStayAndWhatCouldBeASecretIsMasked)
{
    const QString dots(3, QChar(0x2022));
    const std::pair<QString, QString> cases[] = {
        // Kept: names, paths, commands, numbers, dates, times, versions, hosts, addresses.
        {"NODE_ENV=production db-primary /srv/app/run.sh systemctl", ""},
        {"export APP_ENV=staging; cd ~/projects/web-app && make deploy", ""},
        {"port: 5432 timeout=30s size 512MB retries=3 ratio 0.75", ""},
        {"2024-05-01 12:30:45 INFO started at 2024-05-01T12:30:45.123Z (09:00+02:00)", ""},
        {"image: postgres:15.4-alpine node v2.31.0 pkg 2.36.1-8+deb12u1", ""},
        {"host db01.example.com:5432 via 10.0.0.12/24 mail ops@example.com root@10.0.0.5:22", ""},
        {"see https://docs.example.com/guide/install?lang=en#setup and http://localhost:8080/", ""},
        {"db = connect(host='pg', port=5432, user=\"app\") # getHTTPResponse(iPhone)", ""},
        {"| host | user | password |", ""},
        {"aws_access_key_id = AKIAQZ7XQZ7XQZ7XQZ7X backup-2.tar db01 md5", ""},
        {"region: us-east-1 ESXI2_HOSTNAME=?WXK_F17 network-4", ""},
        // A zsh history line's time stamp, and the command after it.
        {": 1733811230:0;SMTP_PASSWORD=" + m(12) + " ./send\n: 1733811240:12;ls -la", ""},
        // Masked: what people and programs make secrets of.
        {"mysql -u root -pHarbor-Quill-6612", "mysql -u root " + m(19)},
        {"| db1 | ops | Pepper-Salt-77 |", "| db1 | ops | " + m(14) + " |"},
        {"<password>Xk7mQ2vR9tZp</password>", "<password>" + m(12) + "</password>"},
        {"summer2024 hunter22 python3 Moss-Gate-31 fir-lake-20 p4ss_w0rd", m(10) + ' ' + m(8) + ' ' + m(7) + ' ' + m(12) + ' ' + m(11) + ' ' + m(9)},
        {"echo Zq8vLp3kWm7rTb2n | xxd -r -p", "echo " + m(16) + " | xxd -r -p"},
        {"id 550e8400-e29b-41d4-a716-446655440000 pin 482193", "id " + m(36) + " pin " + m(6)},
        {"token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", "token=" + m(49)},
        {"key QwErTyUiOp and xqzkvbnwtr", "key " + m(10) + " and " + m(10)},
        {"sig Bq4+GzR/2myOB/xvXIYAR/M+ebZ", "sig " + m(27)},
        // Base64 whose pieces between its "/" each pass for a word.
        {"<!-- AkKPWBoq+/WSLWjkLUWB/H7== -->", "<!-- " + m(25) + " -->"},
        {"AkKPWBoq/WSLWjkLUWB/H7xQ", m(24)},
        // Beside a piece shaped like a secret, more of it may pass for a word;
        // a path's folders before it stay.
        {"cd /srv/releases/sOEGYpyAT/JBowV8MAdiSjvn=/current", "cd /srv/releases/" + m(24) + "=/current"},
        {"cd /srv/releases/Ctpcyvjw0/ECX/KFiz/RqndsI==/current", "cd /srv/releases/" + m(9) + "/ECX/" + m(4) + '/' + m(6) + "==/current"},
        {"was v`s43QYl*oЖ%{n7}&ø", "was " + m(18)},
        {"Server=db01;Port=5432;Password=Xk7mQ2vR9tZp", "Server=" + m(4) + ";Port=5432;Password=" + m(12)},
        {"password: 'db_hpaz7' was my_pass1", "password: '" + m(8) + "' was " + m(8)},
        {"Accept: image/svg+xml -I include/c++/12/bits /home/Ann/Projects/App2/main.py", ""},
        {"cd /usr/lib/python3/dist-packages", "cd /usr/lib/" + m(7) + "/dist-packages"},
        // Short words with digits are masked as one where a token holds more than one.
        {"Ab1c=d2e(f3g) Ab1=cd2 db01", m(12) + ") " + m(7) + " db01"},
        // So are they, with the short words between them, where punctuation cuts a secret short.
        {"htpasswd -b .htpasswd admin 'k7]Qz;p{2R=m,Wd9'", "htpasswd -b .htpasswd admin '" + m(16) + "'"},
        {"echo 'Tq9;Lm4;Rx8;Zp2' | zip -P Xq7/Zp9/Kw4/Bn6", "echo '" + m(15) + "' | zip -P " + m(15)},
        {"pw Correct!Horse^Battery~Staple", "pw " + m(28)},
        // A quoted word full of marks is hidden whole; quoted names, paths, hosts and ports stay.
        {"echo '=6gShN)bDaKD' | sudo -S -v; x '-rqvTq_:M7dZV'", "echo '" + m(12) + "' | sudo -S -v; x '" + m(13) + "'"},
        {"set('DEFAULT/rpc_timeout', 'localhost:5432', \"utf-8\")", ""},
        // A token is judged whole too: generated passwords, words joined by a
        // sign with a number and letters in random case are hidden whole;
        // identifiers made of words, settings, code and hosts with ports stay.
        {"pw $OR+~ulpifOYM; use dg(O(o#>W#f for the router", "pw " + m(13) + "; use " + m(11) + " for the router"},
        {"xzR>pr-*zD <password>[OBeicxlR^]*{ZfS</password>", m(10) + " <password>[" + m(15) + "</password>"},
        {"Delta&Velvet&12 Quartz:Timber:19 Maple/Jasper/96 key=Velvet:Maple?5596", m(15) + ' ' + m(16) + ' ' + m(15) + " key=" + m(17)},
        {"| db3 | root | Timber&Gossamer-56 |", "| db3 | root | " + m(18) + " |"},
        {"--key kxwCRLbxPuiqvDviLfbJhxidpolzhttI", "--key " + m(32)},
        // Marks side by side as code never writes them, brackets left open,
        // humps that spell no words, a host's name with no domain's end.
        {"tool --key (bafg{gC; NAS /%|,`zH'@N(; use VDY'j`ssFYU now", "tool --key " + m(9) + " NAS " + m(11) + "; use " + m(11) + " now"},
        {"try 'iDa7@VJTchP' first, then \"1wr.cuae\"", "try '" + m(11) + "' first, then \"" + m(8) + '"'},
        {"openssl enc -aes256 -k .Kr.orP-_CmaNUM", "openssl enc " + m(7) + " -k " + m(15)},
        {"| db3 | root | N=B=JY/ULTVK | errno=EINVAL; SO_REUSEADDR|O_NONBLOCK", "| db3 | root | " + m(12) + " | errno=EINVAL; SO_REUSEADDR|O_NONBLOCK"},
        {"pw gmr`rt'y or 9_hvs=j/ for std::vector<int>", "pw " + m(8) + " or " + m(8) + " for std::vector<int>"},
        // Read as a path, a setting, a table cell or markup only where they
        // read as such: names of files, of words, letters not in random case.
        {"| db3 | root | /dw=ql=fYSm | use /lwv&fo/ | GWYCZ=oZVbF/jS", "| db3 | root | " + m(11) + " | use " + m(8) + " | " + m(14)},
        {"wifi tDB?EtfSEYDyCFM:XK NAS jh:uxZ.etc use mo=NYy,SypVJQ", "wifi " + m(18) + " NAS " + m(10) + " use " + m(13)},
        {"takes }DngNZ}d[>BM<i>(kBIk or viknr{[d or (M>FWQ(I or COI+)>Z^", "takes " + m(20) + " or " + m(8) + " or " + m(8) + " or " + m(8)},
        {"takes <Ha}({<b<l<hoc>WZN[", "takes " + m(19)},
        {"/usr/include/c++/12/bits ObjCBOOL lang:en_US f(i++) x=(a+b) <b>Note:</b>", ""},
        {"getElementById(XMLHttpRequest) NSURLSession HttpClientFactory myURL.href", ""},
        {"obj.setId(x); os.Getenv(\"HOME\") Map<String,Obj> web1.example.test db01.lan node-3.internal", ""},
        {"$self->{name} t.Errorf(\"error sysnr,%eax \\\"gsutil $HOME/.npmrc uri.to_s", ""},
        {"redis-cache:6379 LOGENTRIES_PORT=10000 --jobs=4 44:dd:ab:dd:11:44", ""},
        // A web address keeps its place and plain words; a password in it is always masked.
        {"https://hooks.slack.com/services/T0ABC1234/B0DEF5678/Xk7mQ2vR9tZpLw3N",
         "https://hooks.slack.com/services/" + m(9) + '/' + m(9) + '/' + m(16)},
        {"https://ops:hunter@db.example.com:5432/app?sslmode=require&key=Zq8vLp3kWm7r",
         "https://ops:" + m(6) + "@db.example.com:5432/app?sslmode=require&key=" + m(12)},
        // A password with a "/" or "?" written as it is: no port follows the user's ":".
        {"DB_URL=postgres://app:Correct/Horse?Staple@db.example.com:5432/app", "DB_URL=postgres://app:" + m(20) + "@db.example.com:5432/app"},
        // What is glued to a mask may be the rest of what it hides.
        {"<password>Happy-" + m(8) + "</password>", "<password>" + dots + "</password>"},
        // Masks stay as they are: a count, a long value's ends, a cover.
        {"password: " + m(12) + " token: ghp_\u2026aB3d old: " + dots, ""},
    };
    for (const auto& [text, expected] : cases) {
        const QString shown = expected.isEmpty() ? text : expected;
        EXPECT_EQ(secretShapes::masked(text), shown) << text;
        EXPECT_EQ(secretShapes::masked(shown), shown) << shown;
    }
    EXPECT_EQ(secretShapes::masked("a\nb  Xk7mQ2vR9tZp\n\n"), "a\nb  " + m(12) + "\n\n");

    // Labels: a web address as its place; a value shaped like a secret is dropped.
    EXPECT_EQ(secretShapes::place(u"https://ops:pw@hooks.example.com:8443/services/T0/B0/X?x=1#y"), "https://hooks.example.com:8443");
    EXPECT_EQ(secretShapes::place(u"example.com/login"), "example.com");
    EXPECT_EQ(secretShapes::place(u"https:///x"), "");
    EXPECT_EQ(secretShapes::place(u"https://app:Correct/Horse#Staple@db.example.com:5432/x"), "https://db.example.com:5432");
    EXPECT_EQ(secretShapes::place(u"https://ops:p@ss@[2001:db8::1]/hook?sig=x"), "https://[2001:db8::1]");
    EXPECT_EQ(secretShapes::place(u"https://registry.example.com/@scope/pkg"), "https://registry.example.com");
    const Labels labels{{"url", "https://api.telegram.org/bot123456789:AAHk7mQ2vR9tZp/sendMessage"},
                        {"username", "Tr0ub4dor&3x"},
                        {"host", "db01.example.com"},
                        {"key", "DB_PASSWORD"},
                        {"key_id", "AKIAQZ7XQZ7XQZ7XQZ7X"},
                        {"source", "ocr"}};
    EXPECT_EQ(secretShapes::kept(labels), (Labels{{"url", "https://api.telegram.org"},
                                                  {"host", "db01.example.com"},
                                                  {"key", "DB_PASSWORD"},
                                                  {"key_id", "AKIAQZ7XQZ7XQZ7XQZ7X"},
                                                  {"source", "ocr"}}));
}
