/*
 * Checks that SMTP passwords move from the diagnostiqueur table into a keyring, and that they are
 * read and written there by profile id. A fake keyring held in memory stands behind the vault, and
 * its callbacks have run by the time each call returns, so the tests check results at once. An
 * entry's key is "smtp_password_" followed by the profile id.
 */
#include <gtest/gtest.h>

#include <memory>

#include "data/db/drift_db.h"
#include "services/smtp_password_vault.h"
#include "support/main_db_fixture.h"
#include "support/temp_documents.h"

namespace {

class SmtpPasswordVaultTest : public ::testing::Test {
 protected:
  void insert(const QString& id, const QString& password) {
    db->db().execute("INSERT INTO diagnostiqueur (id, updated_at, smtp_password) VALUES (?, 'x', ?)",
                            {id, password});
  }
  QString column(const QString& id) {
    return db->db().scalar("SELECT smtp_password FROM diagnostiqueur WHERE id = ?", {id}).toString();
  }
  MainDbFixture main;
  // Declared after main, so the connection closes before the fixture that provides its file is
  // destroyed.
  std::unique_ptr<DriftDb> db = std::make_unique<DriftDb>(main.path());
  TempDocuments& docs = main.docs;
  SmtpPasswordVault vault{*docs.secureStore};
};

TEST_F(SmtpPasswordVaultTest, MovesColumnPasswordsIntoTheKeyringOnce) {
  insert("p1", "motdepasse");
  // An empty password is not moved: it is left out of the count and gets no keyring entry.
  insert("p2", "");
  // Start values that no successful move reports, so a callback that never ran fails the checks.
  int moved = -1;
  QString error = "?";
  vault.moveColumnPasswords(db->db(), [&](int n, QString e) {
    moved = n;
    error = e;
  });
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(error, "");
  EXPECT_EQ(docs.secureStore->values.value("smtp_password_p1"), "motdepasse");
  EXPECT_FALSE(docs.secureStore->values.contains("smtp_password_p2"));
  EXPECT_EQ(column("p1"), "");

  // The first run emptied the column, so a second finds nothing to move and leaves the keyring
  // entry as it is.
  vault.moveColumnPasswords(db->db(), [&](int n, QString) { moved = n; });
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(docs.secureStore->values.value("smtp_password_p1"), "motdepasse");
}

TEST_F(SmtpPasswordVaultTest, AKeyringFailureLeavesThePasswordWhereItWas) {
  insert("p1", "motdepasse");
  docs.secureStore->failWith = "Aucun trousseau disponible";
  QString error;
  vault.moveColumnPasswords(db->db(), [&](int, QString e) { error = e; });
  EXPECT_EQ(error, "Aucun trousseau disponible");
  // The column may be emptied only after the keyring has taken the password; otherwise a failure
  // would lose the only copy.
  EXPECT_EQ(column("p1"), "motdepasse");
}

TEST_F(SmtpPasswordVaultTest, ReadAndWriteByProfile) {
  QString err = "?";
  vault.write("p9", "abc", [&](QString e) { err = e; });
  EXPECT_EQ(err, "");
  QString read;
  vault.read("p9", [&](QString v, QString) { read = v; });
  EXPECT_EQ(read, "abc");
  // Writing an empty password removes the entry instead of storing an empty one.
  vault.write("p9", "", [&](QString e) { err = e; });
  EXPECT_FALSE(docs.secureStore->values.contains("smtp_password_p9"));
}

}  // namespace
