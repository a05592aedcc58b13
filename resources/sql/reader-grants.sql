-- Read rights of the read-only account on the current database, which runs
-- the statement texts of user-defined reports: every table, and every column
-- of sys_user but the password digest, so that no alias in a statement can
-- carry the digests out. Column rights name existing tables: run this after
-- the schema. @kv_reader holds the account as 'user'@'host'. One compound
-- statement; the mariadb client needs another delimiter around it.
BEGIN NOT ATOMIC
  FOR t IN (SELECT table_name AS name FROM information_schema.tables
            WHERE table_schema = DATABASE() AND table_type = 'BASE TABLE') DO
    IF t.name = 'sys_user' THEN
      SET @kv_columns = (SELECT GROUP_CONCAT(CONCAT('`', column_name, '`') ORDER BY ordinal_position)
                         FROM information_schema.columns
                         WHERE table_schema = DATABASE() AND table_name = 'sys_user' AND column_name <> 'pass_word');
      EXECUTE IMMEDIATE CONCAT('GRANT SELECT (', @kv_columns, ') ON `', DATABASE(), '`.`sys_user` TO ', @kv_reader);
    ELSE
      EXECUTE IMMEDIATE CONCAT('GRANT SELECT ON `', DATABASE(), '`.`', t.name, '` TO ', @kv_reader);
    END IF;
  END FOR;
END
