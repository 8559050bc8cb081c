// The chat's envelopes: the primitives against the RFC vectors, round trips through every
// reader's wrap, and what a changed byte, a wrong key or a short box does.

#include "chatrig.h"
#include "core/keyagreement.h"
#include "support/chat/chatmessage.h"
#include "support/testclock.h"

#include <QtTest>

namespace {

// Turns a hex literal into bytes so the vectors below can be written as text; QByteArray::fromHex
// skips characters that are not hex digits, so a typo gives shorter bytes and the length or value
// checks fail rather than the call.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

template <typename T>
T await(QFuture<T> f)
{
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, 10000))
        qFatal("future did not finish");
    return f.result();
}

} // namespace

class ChatCryptoTest : public QObject
{
    Q_OBJECT

private slots:
    // The key-agreement primitives are called directly: each side's public key is checked, both
    // directions must arrive at the same shared secret, and bad peer input must give an empty
    // optional rather than bytes.
    void x25519MatchesRfc7748()
    {
        // RFC 7748, section 6.1.
        const QByteArray alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
        const QByteArray bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
        QCOMPARE(x25519PublicKey(alice)->toHex(), QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        QCOMPARE(x25519PublicKey(bob)->toHex(), QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
        const QByteArray shared("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        QCOMPARE(x25519SharedSecret(alice, *x25519PublicKey(bob))->toHex(), shared);
        QCOMPARE(x25519SharedSecret(bob, *x25519PublicKey(alice))->toHex(), shared);
        // A peer key of small order (all zeros) gives no secret; wrong lengths are refused.
        QVERIFY(!x25519SharedSecret(alice, QByteArray(32, '\0')));
        // A 31-byte peer key is one byte short of the 32 every valid key here has, and a 31-byte
        // private key is refused the same way on the next line.
        QVERIFY(!x25519SharedSecret(alice, QByteArray(31, '\x09')));
        QVERIFY(!x25519PublicKey(QByteArray(31, '\x01')));
    }

    // Each row gives input keying material, salt, info and the expected output, all as hex text;
    // the expected output is kept as hex so a mismatch prints readably in QCOMPARE.
    void hkdfMatchesRfc5869_data()
    {
        QTest::addColumn<QByteArray>("ikm");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("okm");
        QTest::newRow("case 1") << QByteArray(22, '\x0b') << hex("000102030405060708090a0b0c")
                                << hex("f0f1f2f3f4f5f6f7f8f9")
                                << QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
        QTest::newRow("case 3, empty salt and info")
            << QByteArray(22, '\x0b') << QByteArray() << QByteArray()
            << QByteArray("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    }
    void hkdfMatchesRfc5869()
    {
        QFETCH(QByteArray, ikm);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, okm);
        // 42 is the byte length of each expected output: 84 hex characters at two per byte.
        QCOMPARE(hkdfSha256(ikm, salt, info, 42)->toHex(), okm);
    }

    // Both publicKey calls are made before either has finished, so the second must join the load
    // already running; one write to the store proves only one seed was drawn and kept.
    void keyPairIsMadeOnceAndKept()
    {
        auto store = std::make_shared<MemoryKeyStore>();
        ChatCrypto crypto(store);
        // Two callers during the first load share it: one seed drawn, one stored.
        QFuture<std::optional<QString>> a = crypto.publicKey();
        QFuture<std::optional<QString>> b = crypto.publicKey();
        const QString key = await(a).value_or(QString());
        QCOMPARE(await(b).value_or(QString()), key);
        // 44 characters is base64 of 32 bytes: 32 bytes make 11 groups of three (the last one
        // short), and each group gives 4 characters.
        QCOMPARE(key.size(), 44);
        QCOMPARE(store->writes, 1);
        // The stored entry decodes to 32 bytes, so the seed is kept and the pair is derived from
        // it on each start.
        QCOMPARE(QByteArray::fromBase64(store->entries.value(QLatin1String(ChatCrypto::kEntryName)).toLatin1()).size(), 32);

        // The next start derives the same pair from the stored seed.
        ChatCrypto again(store);
        // Same store, new object: the key matches and the write count stays at 1, so nothing is
        // stored again.
        QCOMPARE(await(again.publicKey()).value_or(QString()), key);
        QCOMPARE(store->writes, 1);
    }

    // A seed of the wrong length or an empty entry is replaced by a new identity, while an entry
    // that does not decode as base64 gives no key and is left exactly as it was.
    void storedSeedCases_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("replaced"); // a new identity is made and stored
        QTest::addColumn<bool>("gotKey");
        // Valid base64, but it decodes to 31 bytes rather than 32, so the seed is thrown away and
        // a new one is written.
        QTest::newRow("31 bytes") << QString::fromLatin1(QByteArray(31, 'a').toBase64()) << true << true;
        QTest::newRow("empty") << QString() << true << true;
        QTest::newRow("not base64") << QStringLiteral("**kein base64**") << false << false;
    }
    void storedSeedCases()
    {
        QFETCH(QString, stored);
        QFETCH(bool, replaced);
        QFETCH(bool, gotKey);
        auto store = std::make_shared<MemoryKeyStore>();
        // The entry is planted before the object is built, so the first publicKey call reads it
        // instead of finding no entry.
        store->entries.insert(QLatin1String(ChatCrypto::kEntryName), stored);
        ChatCrypto crypto(store);
        const std::optional<QString> key = await(crypto.publicKey());
        QCOMPARE(key.has_value(), gotKey);
        QCOMPARE(store->writes, replaced ? 1 : 0);
        if (!replaced)
            QCOMPARE(store->entries.value(QLatin1String(ChatCrypto::kEntryName)), stored);
    }

    // With the store reporting unavailable, publicKey gives no key and encryptMessage fails with
    // it; the failure is not kept, so once the store answers the next call loads afresh and
    // succeeds.
    void storageThatDoesNotAnswerGivesNoKeyAndIsAskedAgain()
    {
        auto store = std::make_shared<MemoryKeyStore>();
        store->answering = false;
        ChatCrypto crypto(store);
        QVERIFY(!await(crypto.publicKey()));
        QVERIFY(!await(crypto.encryptMessage(QStringLiteral("x"), TestSupporter().publicKey, {})));
        store->answering = true;
        QVERIFY(await(crypto.publicKey()).has_value());
    }

    // Three readers of one message: the sending device through kCust, the supporter through kSupp
    // and a second customer device through kMore.
    void messageRoundTripsForEveryReader()
    {
        auto store = std::make_shared<MemoryKeyStore>();
        ChatCrypto device(store);
        const QString own = *await(device.publicKey());
        TestSupporter supporter;
        auto otherStore = std::make_shared<MemoryKeyStore>();
        ChatCrypto otherDevice(otherStore);
        const QString other = *await(otherDevice.publicKey());

        const QString text = QStringLiteral("Grüße — der Sender 7 hängt 🙂");
        const std::optional<SealedMessage> sealed =
            await(device.encryptMessage(text, supporter.publicKey, {own, supporter.publicKey, QString(), other}));
        QVERIFY(sealed);
        // 92 bytes in base64 take 31 groups of three, that is 31 × 4 = 124 characters, which the
        // next line checks.
        QCOMPARE(QByteArray::fromBase64(sealed->kCust.toLatin1()).size(), 92);
        QCOMPARE(sealed->kCust.size(), 124);
        // Only the other device is in kMore: the own key and the supporter's are left out.
        QCOMPARE(sealed->kMore.size(), 1);
        QCOMPARE(device.decryptText(sealed->kCust, sealed->body), std::optional<QString>(text));
        QCOMPARE(supporter.crypto.decryptText(sealed->kSupp, sealed->body), std::optional<QString>(text));
        QCOMPARE(otherDevice.decryptText(sealed->kMore.first(), sealed->body), std::optional<QString>(text));
        // Each reader opens only its own wrap; pickKey finds it among the candidates.
        QVERIFY(!otherDevice.decryptText(sealed->kCust, sealed->body));
        // pickKey skips the empty candidate and the customer wrap this device cannot open,
        // returning the first one it can; with no candidates, or only empty ones, it gives
        // nothing.
        QCOMPARE(await(otherDevice.pickKey({QString(), sealed->kCust, sealed->kMore.first()})),
                 std::optional<QString>(sealed->kMore.first()));
        QVERIFY(!await(otherDevice.pickKey({})));
        QVERIFY(!await(otherDevice.pickKey({QString(), QString()})));

        const QByteArray voice = VoiceMessage{QStringLiteral("audio/mp4"), 3, QByteArray(500, '\x42')}.encode();
        const std::optional<SealedMessage> withAudio =
            await(device.encryptWithAttachment(voiceLabel(3), voice, supporter.publicKey, {}));
        QVERIFY(withAudio);
        QCOMPARE(supporter.crypto.decryptBytes(withAudio->kSupp, withAudio->audio), std::optional<QByteArray>(voice));
        QCOMPARE(supporter.crypto.decryptText(withAudio->kSupp, withAudio->body), std::optional<QString>(QStringLiteral("\U0001F3A4 0:03")));

        // A supporter key of the wrong length fails the whole message; an empty one too.
        QVERIFY(!await(device.encryptMessage(text, QString::fromLatin1(QByteArray(31, 'k').toBase64()), {})));
        QVERIFY(!await(device.encryptMessage(text, QString(), {})));
    }

    // Two wraps of one key with the same ephemeral pair and recipient still differ, so each wrap
    // draws its own nonce; both must unwrap to the same key.
    void wrapsUseFreshNonces()
    {
        TestSupporter supporter;
        const QByteArray key = secureRandomBytes(32);
        const ChatKeyPair eph = *ChatCrypto::newKeyPair();
        const QString a = *ChatCrypto::wrapKey(eph, eph.publicKey, supporter.publicKey, key);
        const QString b = *ChatCrypto::wrapKey(eph, eph.publicKey, supporter.publicKey, key);
        QVERIFY(a != b);
        QCOMPARE(supporter.crypto.unwrapKey(a), std::optional<QByteArray>(key));
        QCOMPARE(supporter.crypto.unwrapKey(b), std::optional<QByteArray>(key));
        QString error;
        // "AAAA" decodes to only 3 bytes, so the recipient key is refused and the optional error
        // out-parameter receives the reason.
        QVERIFY(!ChatCrypto::wrapKey(eph, eph.publicKey, QStringLiteral("AAAA"), key, &error));
        QCOMPARE(error, QStringLiteral("unerwartetes Schluesselformat"));
    }

    void tamperedEnvelopesDoNotOpen_data()
    {
        QTest::addColumn<QString>("part"); // what is changed
        QTest::addColumn<int>("position"); // byte index; -1: the last byte
        QTest::newRow("wrap: ephemeral key") << "wrap" << 3;
        QTest::newRow("wrap: nonce") << "wrap" << 35;
        QTest::newRow("wrap: ciphertext") << "wrap" << 50;
        QTest::newRow("wrap: tag") << "wrap" << -1;
        QTest::newRow("body: nonce") << "body" << 0;
        QTest::newRow("body: ciphertext") << "body" << 14;
        QTest::newRow("body: tag") << "body" << -1;
        QTest::newRow("wrap cut to 59 bytes") << "wrap59" << 0;
        QTest::newRow("body cut to 27 bytes") << "body27" << 0;
        QTest::newRow("body not base64") << "bodytext" << 0;
    }
    // Each row seals one fresh message for the supporter, damages its wrap or its body, and
    // expects both text and medium decryption to refuse it.
    void tamperedEnvelopesDoNotOpen()
    {
        QFETCH(QString, part);
        QFETCH(int, position);
        TestSupporter supporter;
        auto store = std::make_shared<MemoryKeyStore>();
        ChatCrypto device(store);
        await(device.publicKey());
        const SealedMessage s = *await(device.encryptMessage(QStringLiteral("Hallo Support"), supporter.publicKey, {}));
        QByteArray wrap = QByteArray::fromBase64(s.kSupp.toLatin1());
        QByteArray body = QByteArray::fromBase64(s.body.toLatin1());
        QString bodyText;
        if (part == QLatin1String("wrap")) {
            // XOR with 0x01 flips the lowest bit, so the chosen byte always changes and no row can
            // turn into an unaltered envelope.
            wrap[position < 0 ? wrap.size() - 1 : position] ^= 0x01;
        } else if (part == QLatin1String("body")) {
            body[position < 0 ? body.size() - 1 : position] ^= 0x01;
        } else if (part == QLatin1String("wrap59")) {
            wrap.truncate(59);
        } else if (part == QLatin1String("body27")) {
            // 27 bytes is one short of the 28 that the smallest valid body, the empty text, takes.
            body.truncate(27);
        } else {
            bodyText = QStringLiteral("###");
        }
        // An empty bodyText means the row set no text of its own, so the damaged bytes are
        // re-encoded; the "###" row keeps its non-base64 text.
        if (bodyText.isEmpty())
            bodyText = QString::fromLatin1(body.toBase64());
        QVERIFY(!supporter.crypto.decryptText(QString::fromLatin1(wrap.toBase64()), bodyText));
        // The medium path takes raw bytes rather than base64 text, so the not-base64 row has
        // nothing to test there.
        if (part != QLatin1String("bodytext"))
            QVERIFY(!await(supporter.crypto.decryptMedium(QString::fromLatin1(wrap.toBase64()), body)));
    }

    void boxEdgeCases()
    {
        TestSupporter supporter;
        const QByteArray key = secureRandomBytes(32);
        const ChatKeyPair eph = *ChatCrypto::newKeyPair();
        const QString wrap = *ChatCrypto::wrapKey(eph, eph.publicKey, supporter.publicKey, key);
        // Exactly 28 bytes with a valid tag: the empty text.
        const QString empty = *ChatCrypto::encryptPayload({}, key);
        // 28 bytes is everything a box adds around its plaintext, so any body shorter than this
        // cannot be valid.
        QCOMPARE(QByteArray::fromBase64(empty.toLatin1()).size(), 28);
        QCOMPARE(supporter.crypto.decryptText(wrap, empty), std::optional<QString>(QString()));
        // Malformed UTF-8 opens as bytes but not as text.
        const QString broken = *ChatCrypto::encryptPayload(QByteArray("ab\xff\xfe"), key);
        QVERIFY(supporter.crypto.decryptBytes(wrap, broken));
        QVERIFY(!supporter.crypto.decryptText(wrap, broken));
        // A medium box is the same box as raw bytes, opened in a worker.
        const QByteArray picture(200000, '\x7f');
        const QByteArray medium = QByteArray::fromBase64(ChatCrypto::encryptPayload(picture, key)->toLatin1());
        QCOMPARE(await(supporter.crypto.decryptMedium(wrap, medium)), std::optional<QByteArray>(picture));
        QVERIFY(!await(supporter.crypto.decryptMedium(QString(), medium)));
        // Nothing opens before the own key pair is loaded.
        ChatCrypto fresh(std::make_shared<MemoryKeyStore>());
        // publicKey was never asked of this object, so no key pair is loaded and unwrapKey does
        // not load one by itself.
        QVERIFY(!fresh.unwrapKey(wrap));
    }

    void wrapForOthersLeavesOutOwnSupporterAndEmpty()
    {
        TestSupporter supporter, own, other;
        const QByteArray key = secureRandomBytes(32);
        const ChatKeyPair eph = *ChatCrypto::newKeyPair();
        // The exclude list holds the own and supporter keys, the empty entry and the 3-byte "AAAA"
        // give no wrap, so only the other device's key is left.
        const QStringList wraps = ChatCrypto::wrapForOthers(
            eph, eph.publicKey, {own.publicKey, supporter.publicKey, QString(), QStringLiteral("AAAA"), other.publicKey},
            key, {own.publicKey, supporter.publicKey});
        QCOMPARE(wraps.size(), 1);
        QCOMPARE(other.crypto.unwrapKey(wraps.first()), std::optional<QByteArray>(key));
    }
};

// A core application is enough: the event loop that qWaitFor spins needs no display.
QTEST_GUILESS_MAIN(ChatCryptoTest)
#include "tst_chatcrypto.moc"
