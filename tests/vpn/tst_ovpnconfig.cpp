// The text rules over an OpenVPN configuration: the remote line, the findings of the check,
// the repair of glued block tags, the text handed to the engine, and the directives refused.
#include "vpn/ovpnconfig.h"

#include <QtTest>

Q_DECLARE_METATYPE(std::optional<OvpnRemote>)

namespace {
// A minimal inline CA block ending in a line feed, shared by the rows that need a CA present.
const QString kCa = QStringLiteral("<ca>\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n</ca>\n");
} // namespace

class TestOvpnConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A missing port, or a protocol word in its place, gives 1194, and only the first remote line
    // counts. Blanks around the fields and a closing \r are skipped, but a tab right after the
    // keyword finds no remote. Lines starting with # or ; and words such as remote-random are not
    // remote lines.
    void remote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // empty: none
        QTest::addColumn<int>("port");
        QTest::newRow("host only") << "client\nremote vpn.example\n" << "vpn.example" << 1194;
        QTest::newRow("host, port, protocol") << "remote vpn.example 443 tcp\n" << "vpn.example" << 443;
        QTest::newRow("protocol in the port's place") << "remote vpn.example udp\n" << "vpn.example" << 1194;
        QTest::newRow("only the first counts") << "remote a.example 1000\nremote b.example 2000\n" << "a.example" << 1000;
        QTest::newRow("windows line ends and runs of blanks") << "  remote   a.example \t 1300 \r\n" << "a.example" << 1300;
        QTest::newRow("a tab after the word") << "remote\ta.example 1\n" << "" << 0;
        QTest::newRow("commented out") << "#remote a.example 1\n;remote b.example\n" << "" << 0;
        QTest::newRow("other words") << "remote-random\nremote-cert-tls server\n" << "" << 0;
    }
    void remote()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        const std::optional<OvpnRemote> r = parseOvpnRemote(text);
        // Rows with an empty host expect no result; their port column is not compared.
        if (host.isEmpty()) {
            QVERIFY(!r);
            return;
        }
        QVERIFY(r);
        QCOMPARE(r->host, host);
        QCOMPARE(r->port, port);
    }

    // Findings come back as one text joined with ", ", or as the single complete message when
    // there is nothing to report.
    void check_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("findings");
        const QString complete = "client\nremote vpn.example 1194\nauth-user-pass\n" + kCa;
        QTest::newRow("complete") << complete << "u" << "p" << "Konfiguration vollständig";
        QTest::newRow("nothing") << "" << "" << "" << "keine remote-Zeile, kein CA-Zertifikat";
        // A user given with no auth-user-pass line is a finding of its own.
        QTest::newRow("user without auth-user-pass line")
            << "remote a 1\n" + kCa << "u" << "p" << "auth-user-pass fehlt (wird ergänzt)";
        QTest::newRow("auth-user-pass names a file")
            << "remote a 1\nauth-user-pass /etc/pass.txt\n" + kCa << "u" << "p"
            << "auth-user-pass zeigt auf eine Datei (/etc/pass.txt)";
        QTest::newRow("credentials asked, none given")
            << "remote a 1\nauth-user-pass\n" + kCa << "" << "" << "verlangt Zugangsdaten, es sind keine eingetragen";
        QTest::newRow("empty password") << complete << "u" << "" << "Passwort leer";
        QTest::newRow("ca closing tag glued")
            << "remote a 1\nauth-user-pass\n<ca>\nMIIB-----END CERTIFICATE-----</ca>\n" << "u" << "p"
            << "</ca> klebt an der Zeile davor (wird gerichtet)";
        QTest::newRow("tls-crypt not closed")
            << complete + "<tls-crypt>\nabc\n" << "u" << "p" << "</tls-crypt> fehlt";
        QTest::newRow("key without its opening tag")
            << complete + "abc\n</key>\n" << "u" << "p" << "<key> fehlt";
        // A ca line naming a file counts as a CA, and with no user entered a missing
        // auth-user-pass line is not reported.
        QTest::newRow("ca as a line of its own") << "remote a 1\nca ca.crt\n" << "" << "" << "Konfiguration vollständig";
        // This row fixes the order of the findings: remote, auth-user-pass file, unclosed block,
        // CA, password.
        QTest::newRow("every finding in order")
            << "auth-user-pass creds.txt\n<cert>\nx\n" << "u" << ""
            << "keine remote-Zeile, auth-user-pass zeigt auf eine Datei (creds.txt), </cert> fehlt, kein CA-Zertifikat, "
               "Passwort leer";
    }
    void check()
    {
        QFETCH(QString, text);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, findings);
        QCOMPARE(checkOvpnConfig(text, user, password), findings);
    }

    // Each block tag glued to other text gets a line feed on each side that touches text; tags
    // already on their own lines stay as they are, and only lower-case tags are recognised.
    void normalise_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("untouched") << kCa << kCa;
        QTest::newRow("closing tag after the certificate")
            << "<ca>\nMIIB-----END CERTIFICATE-----</ca>\n" << "<ca>\nMIIB-----END CERTIFICATE-----\n</ca>\n";
        QTest::newRow("one line") << "x<key>abc</key>y" << "x\n<key>\nabc\n</key>\ny";
        // A \r counts as text after the tag, so "<ca>\r\n" becomes "<ca>\n\r\n", with a line feed
        // inserted before the carriage return.
        QTest::newRow("carriage return gets a line") << "<ca>\r\nM\r\n</ca>\r\n" << "<ca>\n\r\nM\r\n</ca>\n\r\n";
        QTest::newRow("case-sensitive") << "a<CA>b" << "a<CA>b";
        QTest::newRow("tls-auth and tls-crypt")
            << "k<tls-auth>1</tls-auth><tls-crypt>2</tls-crypt>"
            << "k\n<tls-auth>\n1\n</tls-auth>\n<tls-crypt>\n2\n</tls-crypt>";
    }
    void normalise()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        QCOMPARE(normalizeOvpnBlocks(text), normalised);
    }

    // The result always ends in one line feed, so empty text gives "\n". Trailing blank and
    // whitespace-only lines are dropped before auth-user-pass is appended, and it is appended only
    // when a user is given and no such line exists.
    void assemble_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("assembled");
        QTest::newRow("empty text") << "" << "" << "\n";
        QTest::newRow("line feed added") << "remote a 1" << "" << "remote a 1\n";
        QTest::newRow("auth-user-pass appended")
            << "remote a 1\n\n  \n" << "u" << "remote a 1\nauth-user-pass\n";
        QTest::newRow("existing line kept") << "remote a 1\nauth-user-pass\n" << "u" << "remote a 1\nauth-user-pass\n";
        QTest::newRow("a file's line left alone")
            << "remote a 1\nauth-user-pass f.txt" << "u" << "remote a 1\nauth-user-pass f.txt\n";
        // Glued tags are split as in normalise, but an unclosed block is not closed.
        QTest::newRow("glued tag split, missing tag not added")
            << "<ca>\nM-----END CERTIFICATE-----</ca>\n<tls-crypt>\nx" << ""
            << "<ca>\nM-----END CERTIFICATE-----\n</ca>\n<tls-crypt>\nx\n";
    }
    void assemble()
    {
        QFETCH(QString, text);
        QFETCH(QString, user);
        QFETCH(QString, assembled);
        QCOMPARE(assembleOvpnConfig(text, user), assembled);
    }

    // Each refused directive is listed once, in the order it first appears in the text.
    void refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("refused");
        const QString provider = "client\ndev tun\nproto udp\nremote 1.2.3.4 1194\nresolv-retry infinite\nremote-random\n"
                                 "nobind\ntun-mtu 1500\nmssfix 1450\npersist-key\npersist-tun\nping 15\nping-restart 0\n"
                                 "reneg-sec 0\ncomp-lzo no\nremote-cert-tls server\nauth-user-pass\nverb 3\npull\n"
                                 "fast-io\ncipher AES-256-CBC\nauth SHA512\n"
                                 + kCa + "key-direction 1\n<tls-auth>\n# 2048 bit key\n-----BEGIN-----\nup x\n</tls-auth>\n";
        // A typical provider file passes whole, including the up x line inside the inline tls-auth
        // block, because that block's body is not read as directives.
        QTest::newRow("a provider's file") << provider << QStringList();
        QTest::newRow("glued inline block") << "remote a 1\n<ca>\nM-----END-----</ca>\n" << QStringList();
        QTest::newRow("script hooks")
            << "remote a 1\nscript-security 2\nup /etc/openvpn/up.sh\ndown /tmp/x\nroute-up x\n"
            << QStringList{"script-security", "up", "down", "route-up"};
        QTest::newRow("plugin") << "plugin /usr/lib/openvpn/plugin.so\n" << QStringList{"plugin"};
        // File names given to the certificate and key directives are refused, while the [inline]
        // marker on the same directives passes.
        QTest::newRow("certificate files")
            << "ca /etc/ssl/ca.crt\ncert client.crt\nkey client.key\ntls-auth ta.key 1\n"
            << QStringList{"ca", "cert", "key", "tls-auth"};
        QTest::newRow("inline markers pass") << "ca [inline]\ntls-auth [inline] 1\n" << QStringList();
        QTest::newRow("credentials from a file") << "auth-user-pass /root/creds\n" << QStringList{"auth-user-pass"};
        QTest::newRow("other files")
            << "config other.ovpn\nlog /tmp/x.log\nstatus /tmp/s\ncd /etc\nhttp-proxy p 8080 creds.txt\n"
            << QStringList{"config", "log", "status", "cd", "http-proxy"};
        // A leading -- is stripped before matching, so --up is refused and --remote is not.
        QTest::newRow("command-line form") << "--up x.sh\n--remote a 1\n" << QStringList{"up"};
        // An unknown block is refused by its opening tag, and its body line x is refused as well.
        QTest::newRow("unknown block") << "<script>\nx\n</script>\n" << QStringList{"<script>", "x"};
        // A connection block's body is read, so up inside it is refused.
        QTest::newRow("connection block is read")
            << "<connection>\nremote a 1\nup evil.sh\n</connection>\n" << QStringList{"up"};
        // Matching ignores case, so UP b repeats up and is not listed again; lines starting with #
        // or ; are skipped.
        QTest::newRow("each once, comments skipped") << "# up x\n; down y\nup a\nUP b\n" << QStringList{"up"};
    }
    void refused()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, refused);
        QCOMPARE(refusedOvpnDirectives(text), refused);
    }
};

QTEST_GUILESS_MAIN(TestOvpnConfig)
#include "tst_ovpnconfig.moc"
