-- Who may do what on a PostgreSQL server, whatever program or tool
-- connects, and where one school ends when a district runs many schools on
-- one cluster. Each school's database has four roles of its own, named
-- after the database:
--   {owner}   owns every table, view and trigger of the school and the
--             functions they run; it never logs in and makes no role;
--   {keeper}  makes the school's logins and sets their passwords: the one
--             role of the school that may create roles, it owns nothing but
--             the account functions below and its record of the logins it
--             made (varnok_logins.logins, by oid), and changes no other role;
--   {admin}   the group of the accounts whose 角色 is 管理员;
--   {staff}   the group of every other account.
-- Each account is a login of its own named "<database>.<用户名>", so that
-- two schools may each have a zpx and no school's name can be another's
-- (a database name with a dot is refused). The audit trail is written here,
-- by triggers that run as the owner, so that no account can write, change
-- or skip it; it names the account by its 用户名.
--
-- `varnok-db create`, `copy` and `upgrade` run this file once the tables
-- and the four roles exist (ServerRoles.cpp), each part as the role its
-- heading names. Every SECURITY DEFINER function searches pg_catalog and
-- pg_temp only and names the school's own objects with their schema. The
-- names in braces are filled in.

-- as the server administrator
-- (made a member of the owner and the keeper first)
GRANT {admin}, {staff} TO {keeper} WITH ADMIN OPTION;
REVOKE ALL ON DATABASE {database} FROM PUBLIC;
GRANT CONNECT ON DATABASE {database} TO {admin}, {staff};
ALTER SCHEMA public OWNER TO {owner};
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO {admin}, {staff}, {keeper};
-- The keeper makes its functions here while this file runs (the last part
-- takes that back).
GRANT CREATE ON SCHEMA public TO {keeper};
-- No function of the school's is anyone's to call unless granted below.
ALTER DEFAULT PRIVILEGES FOR ROLE {owner} REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
ALTER DEFAULT PRIVILEGES FOR ROLE {keeper} REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
CREATE SCHEMA IF NOT EXISTS varnok_logins AUTHORIZATION {keeper};
REVOKE ALL ON SCHEMA varnok_logins FROM PUBLIC;

-- as the keeper

-- The logins this school made: its functions touch no other role.
CREATE TABLE IF NOT EXISTS varnok_logins.logins (
    login   oid PRIMARY KEY,
    rolname name NOT NULL UNIQUE,
    用户名  text COLLATE "C" NOT NULL UNIQUE
);
REVOKE ALL ON varnok_logins.logins FROM PUBLIC;
-- The audit trail names a login by its 用户名.
GRANT USAGE ON SCHEMA varnok_logins TO {owner};
GRANT SELECT ON varnok_logins.logins TO {owner};

-- A login's name on the server: the database's name, a dot, the 用户名.
CREATE FUNCTION public.varnok_login_name(person text) RETURNS text STABLE LANGUAGE sql
SET search_path = pg_catalog, pg_temp AS $$
    SELECT CAST(current_database() AS text) || '.' || person
$$;

-- The login this school made for the account `person`, found by the oid it
-- recorded, as long as it is still what the school made: the same name, no
-- power beyond logging in, and in no group but this school's two. Null
-- otherwise: no other role of the cluster is ever changed.
CREATE FUNCTION public.varnok_school_login(person text) RETURNS name STABLE LANGUAGE sql
SET search_path = pg_catalog, pg_temp AS $$
    SELECT r.rolname
    FROM varnok_logins.logins AS l
    JOIN pg_catalog.pg_roles AS r ON r.oid = l.login AND r.rolname = l.rolname
    WHERE l.用户名 = person
      AND NOT r.rolsuper AND NOT r.rolcreaterole AND NOT r.rolcreatedb AND NOT r.rolreplication AND NOT r.rolbypassrls
      AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members AS m
                      JOIN pg_catalog.pg_roles AS g ON g.oid = m.roleid
                      WHERE m.member = r.oid AND g.rolname NOT IN ({admin_name}, {staff_name}))
$$;

-- What a password given to the functions below must be: a SCRAM verifier
-- made on the desk, never the password itself, which would reach the log.
CREATE FUNCTION public.varnok_require_verifier(verifier text) RETURNS void LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF verifier IS NULL OR verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
        RAISE EXCEPTION '密码必须以 SCRAM 校验值给出' USING ERRCODE = '22023';
    END IF;
END
$$;

-- A 用户名 the server can hold as it is typed: not empty, no control
-- characters, and its login's name within the server's 63 bytes (a longer
-- one would be cut short, and the account could never log in).
CREATE FUNCTION public.varnok_require_account_name(person text) RETURNS void LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF person IS NULL OR btrim(person) = '' OR person ~ '[[:cntrl:]]' THEN
        RAISE EXCEPTION '用户名不能为空，也不能含有控制字符' USING ERRCODE = '22023';
    END IF;
    IF octet_length(public.varnok_login_name(person)) > 63 THEN
        RAISE EXCEPTION '用户名 % 太长：它在服务器上的账号名 % 超过 63 字节', person, public.varnok_login_name(person)
            USING ERRCODE = '42622';
    END IF;
END
$$;

CREATE FUNCTION public.varnok_require_administrator() RETURNS void LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF NOT pg_catalog.pg_has_role(session_user, {admin_name}, 'MEMBER') THEN
        RAISE EXCEPTION '只有管理员可以添加用户或修改他人的密码' USING ERRCODE = '42501';
    END IF;
END
$$;

-- 添加用户: the login and its users row, in one transaction. A new login is
-- made and recorded; the school's own login of an account deleted earlier
-- is taken again with the new password. A role of that name that the school
-- did not make is never touched.
CREATE FUNCTION public.varnok_add_user(person text, verifier text, role text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    login text := public.varnok_login_name(person);
BEGIN
    PERFORM public.varnok_require_administrator();
    PERFORM public.varnok_require_account_name(person);
    PERFORM public.varnok_require_verifier(verifier);
    IF public.varnok_school_login(person) IS NOT NULL THEN
        EXECUTE pg_catalog.format('ALTER ROLE %I PASSWORD %L', login, verifier);
    ELSIF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = login) THEN
        RAISE EXCEPTION '数据库服务器上已经有名为 % 的账号', login USING ERRCODE = '42710';
    ELSE
        EXECUTE pg_catalog.format('CREATE ROLE %I LOGIN PASSWORD %L', login, verifier);
        DELETE FROM varnok_logins.logins AS l WHERE l.用户名 = person;
        INSERT INTO varnok_logins.logins (login, rolname, 用户名)
        SELECT r.oid, r.rolname, person FROM pg_catalog.pg_roles AS r WHERE r.rolname = login;
    END IF;
    INSERT INTO public.users (用户名, 密码, 角色) VALUES (person, '', role);
END
$$;

-- For `copy` and `upgrade`: a login without a password for every users row
-- that has none of this school's yet, in the group its 角色 names. A name
-- the cluster already has is never adopted: the whole command is refused,
-- naming them.
CREATE FUNCTION public.varnok_add_missing_logins() RETURNS SETOF text LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    account record;
    login text;
    taken text[] := '{}';
BEGIN
    FOR account IN SELECT u.用户名 AS person, u.角色 AS role FROM public.users AS u
                   WHERE public.varnok_school_login(u.用户名) IS NULL ORDER BY u.用户名 LOOP
        PERFORM public.varnok_require_account_name(account.person);
        login := public.varnok_login_name(account.person);
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = login) THEN
            taken := taken || login;
            CONTINUE;
        END IF;
        EXECUTE pg_catalog.format('CREATE ROLE %I LOGIN', login);
        DELETE FROM varnok_logins.logins AS l WHERE l.用户名 = account.person;
        INSERT INTO varnok_logins.logins (login, rolname, 用户名)
        SELECT r.oid, r.rolname, account.person FROM pg_catalog.pg_roles AS r WHERE r.rolname = login;
        PERFORM public.varnok_set_group(login, CASE WHEN account.role = '管理员' THEN {admin_name} ELSE {staff_name} END);
        RETURN NEXT account.person;
    END LOOP;
    IF cardinality(taken) > 0 THEN
        RAISE EXCEPTION '服务器上已经有这些账号，它们不是这个学校建的：%。什么也没有改动。', array_to_string(taken, '、')
            USING ERRCODE = '42710';
    END IF;
END
$$;

-- The 角色 of a users row and its login's group change together, in the
-- transaction that changes the row: 管理员 in {admin}, any other in {staff},
-- a deleted row in neither (its login can no longer connect). Only a login
-- the school made is touched.
CREATE FUNCTION public.varnok_users_group() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF TG_OP IN ('UPDATE', 'DELETE') THEN
        PERFORM public.varnok_set_group(public.varnok_school_login(OLD.用户名), NULL);
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        PERFORM public.varnok_set_group(public.varnok_school_login(NEW.用户名),
                                        CASE WHEN NEW.角色 = '管理员' THEN {admin_name} ELSE {staff_name} END);
    END IF;
    RETURN NULL;
END
$$;

-- Puts the school's login `login` into the school's group `wanted` alone
-- (none: into neither).
CREATE FUNCTION public.varnok_set_group(login name, wanted text) RETURNS void LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    member_of text;
BEGIN
    IF login IS NULL THEN
        RETURN;
    END IF;
    FOR member_of IN SELECT g.rolname FROM pg_catalog.pg_auth_members AS m
                     JOIN pg_catalog.pg_roles AS g ON g.oid = m.roleid
                     JOIN pg_catalog.pg_roles AS r ON r.oid = m.member
                     WHERE r.rolname = login AND g.rolname IN ({admin_name}, {staff_name}) LOOP
        IF member_of IS DISTINCT FROM wanted THEN
            EXECUTE pg_catalog.format('REVOKE %I FROM %I', member_of, login);
        END IF;
    END LOOP;
    IF wanted IS NOT NULL AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members AS m
                                          JOIN pg_catalog.pg_roles AS g ON g.oid = m.roleid
                                          JOIN pg_catalog.pg_roles AS r ON r.oid = m.member
                                          WHERE r.rolname = login AND g.rolname = wanted) THEN
        EXECUTE pg_catalog.format('GRANT %I TO %I', wanted, login);
    END IF;
END
$$;

-- 修改密码 of the account that is logged in.
CREATE FUNCTION public.varnok_set_own_password(verifier text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    person text := (SELECT l.用户名 FROM varnok_logins.logins AS l
                    JOIN pg_catalog.pg_roles AS r ON r.oid = l.login WHERE r.rolname = session_user);
    login name := public.varnok_school_login(person);
BEGIN
    PERFORM public.varnok_require_verifier(verifier);
    IF login IS NULL OR login <> session_user OR NOT EXISTS (SELECT 1 FROM public.users AS u WHERE u.用户名 = person) THEN
        RAISE EXCEPTION '% 不是这个数据库的账号', session_user USING ERRCODE = '42501';
    END IF;
    EXECUTE pg_catalog.format('ALTER ROLE %I PASSWORD %L', login, verifier);
    PERFORM public.varnok_audit_password(person);
END
$$;

-- 修改密码 of another account, by an administrator: only this school's.
CREATE FUNCTION public.varnok_set_password(person text, verifier text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    login name := public.varnok_school_login(person);
BEGIN
    PERFORM public.varnok_require_administrator();
    PERFORM public.varnok_require_verifier(verifier);
    IF login IS NULL OR NOT EXISTS (SELECT 1 FROM public.users AS u WHERE u.用户名 = person) THEN
        RAISE EXCEPTION '% 不是这个数据库的账号', person USING ERRCODE = '42501';
    END IF;
    EXECUTE pg_catalog.format('ALTER ROLE %I PASSWORD %L', login, verifier);
    PERFORM public.varnok_audit_password(person);
END
$$;

GRANT EXECUTE ON FUNCTION public.varnok_set_own_password(text) TO {admin}, {staff};
GRANT EXECUTE ON FUNCTION public.varnok_add_user(text, text, text), public.varnok_set_password(text, text) TO {admin};
GRANT EXECUTE ON FUNCTION public.varnok_users_group() TO {owner};

-- as the owner
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC;

-- Every other account reads what its windows show, and of users only the
-- names and roles: never a password.
GRANT SELECT ON public.stud, public.course, public.score, public.Q_score, public.Q_score_Avg_JD, public.Q_score_Total_JD TO {staff};
-- (ctid: the program names the row it reads by it.)
GRANT SELECT (ctid, 用户名, 角色) ON public.users TO {staff};
-- Administrators read and write the school's tables and read the audit
-- trail; nobody but the owner writes it.
GRANT SELECT, INSERT, UPDATE, DELETE ON public.stud, public.course, public.score, public.users TO {admin};
GRANT SELECT ON public.audit, public.Q_score, public.Q_score_Avg_JD, public.Q_score_Total_JD TO {admin};
-- The keeper adds an account's users row.
GRANT SELECT, INSERT ON public.users TO {keeper};

CREATE TRIGGER audit_keep_all_rows BEFORE TRUNCATE ON public.audit
FOR EACH STATEMENT EXECUTE FUNCTION public.audit_keep_rows();

-- The time of an audit row as the program writes it: ISO 8601, UTC, milliseconds.
CREATE FUNCTION public.varnok_audit_time() RETURNS text STABLE LANGUAGE sql
SET search_path = pg_catalog, pg_temp AS $$
    SELECT to_char(statement_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;

-- Who made a change, as the audit trail names him: the 用户名 of the
-- school's login, or the server role itself (the set-up role of the tool).
CREATE FUNCTION public.varnok_actor() RETURNS text STABLE LANGUAGE sql
SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce((SELECT l.用户名 FROM varnok_logins.logins AS l
                     JOIN pg_catalog.pg_roles AS r ON r.oid = l.login
                     WHERE r.rolname = session_user), CAST(session_user AS text))
$$;

-- A row's key as the program writes it: the key columns' values joined by " / ".
CREATE FUNCTION public.varnok_audit_key(r json, keys text[]) RETURNS text IMMUTABLE LANGUAGE sql
SET search_path = pg_catalog, pg_temp AS $$
    SELECT string_agg(coalesce(r ->> k.name, ''), ' / ' ORDER BY k.n)
    FROM unnest(keys) WITH ORDINALITY AS k(name, n)
$$;

-- A row's values as the program writes them: a JSON object in column order,
-- without the password's hash; given the row before a change, a hash that
-- changed is named at the end with "（已更改）". No row: "".
CREATE FUNCTION public.varnok_audit_values(r json, before json) RETURNS text IMMUTABLE LANGUAGE sql
SET search_path = pg_catalog, pg_temp AS $$
    SELECT CASE WHEN r IS NULL THEN '' ELSE
           '{' || concat_ws(',',
                     string_agg(CAST(to_json(e.key) AS text) || ':' || CAST(e.value AS text), ',' ORDER BY e.n)
                         FILTER (WHERE e.key <> '密码'),
                     CASE WHEN before IS NOT NULL AND (r -> '密码') IS NOT NULL
                               AND (before ->> '密码') IS DISTINCT FROM (r ->> '密码')
                          THEN '"密码":"（已更改）"' END)
           || '}' END
    FROM json_each(r) WITH ORDINALITY AS e(key, value, n)
$$;

-- Rows added: one audit row each, written by one statement for the whole
-- insert, so that an import of a million rows is recorded at the cost of a
-- bulk write. The trigger's arguments are the table's key columns.
-- The key and the values are those varnok_audit_key and varnok_audit_values
-- make, spelled out for the table's own columns (each value as row_to_json
-- writes it, the password's hash left out): three calls of those functions
-- for every row, each setting its search_path and taking the row's JSON
-- apart, took most of a large import's time.
CREATE FUNCTION public.varnok_audit_added() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    key_sql text;
    values_sql text;
BEGIN
    SELECT string_agg(format('coalesce(to_json(a.%I) #>> ''{}'', '''')', k.name), ' || '' / '' || ' ORDER BY k.n)
    INTO key_sql
    FROM unnest(TG_ARGV) WITH ORDINALITY AS k(name, n);
    SELECT string_agg(format('%L || coalesce(CAST(to_json(a.%I) AS text), ''null'')',
                             CAST(to_json(c.attname) AS text) || ':', c.attname), ' || '','' || ' ORDER BY c.attnum)
    INTO values_sql
    FROM pg_catalog.pg_attribute AS c
    WHERE c.attrelid = TG_RELID AND c.attnum > 0 AND NOT c.attisdropped AND c.attname <> '密码';
    EXECUTE format('INSERT INTO public.audit (时间, 用户名, 操作, 表, 键, 原值, 新值) '
                   'SELECT $1, $2, ''添加'', $3, %s, '''', ''{'' || %s || ''}'' FROM added AS a',
                   key_sql, values_sql)
    USING public.varnok_audit_time(), public.varnok_actor(), TG_TABLE_NAME;
    RETURN NULL;
END
$$;

-- A row changed or deleted.
CREATE FUNCTION public.varnok_audit_row() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    was json := row_to_json(OLD);
    is_now json := CASE WHEN TG_OP = 'UPDATE' THEN row_to_json(NEW) END;
BEGIN
    INSERT INTO public.audit (时间, 用户名, 操作, 表, 键, 原值, 新值)
    VALUES (public.varnok_audit_time(), public.varnok_actor(), CASE TG_OP WHEN 'UPDATE' THEN '修改' ELSE '删除' END,
            TG_TABLE_NAME, public.varnok_audit_key(coalesce(is_now, was), TG_ARGV),
            public.varnok_audit_values(was, NULL), public.varnok_audit_values(is_now, was));
    RETURN NULL;
END
$$;

CREATE TRIGGER users_audit_added AFTER INSERT ON public.users REFERENCING NEW TABLE AS added
FOR EACH STATEMENT EXECUTE FUNCTION public.varnok_audit_added('用户名');
CREATE TRIGGER users_audit_changed AFTER UPDATE OR DELETE ON public.users
FOR EACH ROW EXECUTE FUNCTION public.varnok_audit_row('用户名');
CREATE TRIGGER stud_audit_added AFTER INSERT ON public.stud REFERENCING NEW TABLE AS added
FOR EACH STATEMENT EXECUTE FUNCTION public.varnok_audit_added('学号');
CREATE TRIGGER stud_audit_changed AFTER UPDATE OR DELETE ON public.stud
FOR EACH ROW EXECUTE FUNCTION public.varnok_audit_row('学号');
CREATE TRIGGER course_audit_added AFTER INSERT ON public.course REFERENCING NEW TABLE AS added
FOR EACH STATEMENT EXECUTE FUNCTION public.varnok_audit_added('课程编号');
CREATE TRIGGER course_audit_changed AFTER UPDATE OR DELETE ON public.course
FOR EACH ROW EXECUTE FUNCTION public.varnok_audit_row('课程编号');
CREATE TRIGGER score_audit_added AFTER INSERT ON public.score REFERENCING NEW TABLE AS added
FOR EACH STATEMENT EXECUTE FUNCTION public.varnok_audit_added('学号', '课程编号');
CREATE TRIGGER score_audit_changed AFTER UPDATE OR DELETE ON public.score
FOR EACH ROW EXECUTE FUNCTION public.varnok_audit_row('学号', '课程编号');

-- A password change as the audit trail shows it: the account's row before,
-- and after it the password named as changed, never shown. Run by the
-- keeper's functions only.
CREATE FUNCTION public.varnok_audit_password(person text) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    stored json := (SELECT row_to_json(u) FROM public.users AS u WHERE u.用户名 = person);
    shown text := public.varnok_audit_values(stored, NULL);
BEGIN
    INSERT INTO public.audit (时间, 用户名, 操作, 表, 键, 原值, 新值)
    VALUES (public.varnok_audit_time(), public.varnok_actor(), '修改', 'users', person, shown,
            left(shown, -1) || ',"密码":"（已更改）"}');
END
$$;

CREATE TRIGGER users_group AFTER INSERT OR UPDATE OR DELETE ON public.users
FOR EACH ROW EXECUTE FUNCTION public.varnok_users_group();

-- Which version of this layout the database holds: `upgrade` remakes it
-- when the program's text has changed since.
CREATE FUNCTION public.varnok_layout() RETURNS text IMMUTABLE LANGUAGE sql
SET search_path = pg_catalog, pg_temp AS $$
    SELECT {layout}
$$;

GRANT EXECUTE ON FUNCTION public.varnok_two_decimals(double precision) TO {admin}, {staff};
GRANT EXECUTE ON FUNCTION public.varnok_audit_password(text) TO {keeper};

-- as the server administrator
-- Also what an older version made before default privileges were set.
REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA public FROM PUBLIC;
REVOKE CREATE ON SCHEMA public FROM {keeper};
