# frozen_string_literal: true

require 'puppet/parameter/boolean'
require_relative '../../puppet_x/cvclientcfg/declaration'
require_relative '../../puppet_x/cvclientcfg/evaluation'
require_relative '../../puppet_x/cvclientcfg/secret'
require_relative '../../puppet_x/cvclientcfg/statuses'

Puppet::Type.newtype(:cvclientcfg_declaration) do
  @doc = <<~DOC
    @summary Applies a libcvclientcfg declaration on the node with the cvclientcfg tool.

    Each run first asks the tool what the declaration does (`cvclientcfg
    --json check`, which configures nothing). When that effective
    declaration and the password are those last applied on the node, as
    `applied_file` records, nothing is configured and the resource is in
    sync; otherwise it runs `cvclientcfg --json configure` and records what
    it applied. A change shows the effective declaration before and after,
    one record a line, the password as `***`. With `--noop` the change is
    reported as pending and nothing is configured or written.

    The record is the one the Ansible collection `corvane.cvclientcfg`
    keeps, under the same rules and the same lock, so a node can move from
    one engine to the other without a change.

    @example Enable the file-system agent and set the service account
      cvclientcfg_declaration { 'backup client':
        declaration => {
          'FILESYSTEM'    => 'STANDARD',
          'CVUSER_DOMAIN' => 'CORP',
          'CVUSER_NAME'   => 'operator',
        },
        password    => Deferred('file', ['/etc/cvclientcfg/password']),
      }

    @example A declaration string, and a password file that the tool reads itself
      cvclientcfg_declaration { 'backup client':
        declaration      => ';FILESYSTEM=STANDARD;CVUSER_NAME=operator',
        password_file    => '/etc/cvclientcfg/password',
        allowed_statuses => ['account_incomplete'],
      }
  DOC

  newparam(:name, namevar: true) do
    desc 'A name for the resource; it is not passed to the tool.'
  end

  newproperty(:declaration) do
    desc <<~DESC
      The declaration: a Hash of keys to values (Strings or numbers; no key
      holds `=`, nothing holds a line end), which the tool joins with a
      separator that occurs in none of them, or a declaration string whose
      first character is the record separator
      (`';FILESYSTEM=STANDARD;CVUSER_NAME=operator'`). A declaration without
      records is refused, and so is any record whose key begins with
      `CVUSER_PWD` in any letter case: the password goes in `password` or
      `password_file`, never into the catalog's declaration.

      Its current value is the effective declaration last applied, as the
      tool explains it; it is in sync when the tool explains this declaration
      the same way and the password is the one applied.
    DESC

    validate do |value|
      problem = PuppetX::Cvclientcfg::Declaration.problem(value)
      raise ArgumentError, problem if problem
    end

    def should=(value)
      raise ArgumentError, 'give a Hash or a declaration string, not an Array' if value.is_a?(Array)
      super
      @declared = value
    end

    # The declaration as the manifest gives it.
    attr_reader :declared

    # The provider surveys the node, and from then on the value to reach is
    # the effective declaration, which is what reports show and what Puppet
    # keeps to tell a corrective change from an intended one.
    def retrieve
      current = provider.declaration
      @surveyed = @should = [provider.effective_text]
      current
    end

    # Puppet asks this for two things: whether to apply, which the survey
    # decided (the password and reapply count there too), and, to tell a
    # corrective change, whether two effective declarations it kept differ.
    def insync?(is)
      return provider.unchanged? if @should.equal?(@surveyed)
      super
    end

    def change_to_s(current, desired)
      before = current == :absent ? ['nothing applied'] : current.split("\n")
      after = desired.split("\n")
      after << 'a new password' if provider.password_new?
      after << 'applied again (reapply)' if before == after
      "applied the declaration\n  before:\n#{indented(before)}\n  after:\n#{indented(after)}"
    end

    def is_to_s(value)
      return 'nothing applied' if value == :absent
      "[\n#{indented(value.to_s.split("\n"))}\n  ]"
    end

    def should_to_s(value)
      is_to_s(value)
    end

    def indented(lines)
      lines.map { |line| "    #{line}" }.join("\n")
    end
  end

  newparam(:password) do
    desc <<~DESC
      The service account's password (`Sensitive[String]`), added by the
      tool as the record `CVUSER_PWD`, last. A `Deferred` value that
      resolves on the node, such as `Deferred('file', [PATH])`, keeps it out
      of the catalog. Exactly one final line end is removed, as the tool
      does for a password file, so a file's line and `password_file` give
      the same password. It reaches the tool through a pipe of its own,
      never on a command line, and `applied_file` keeps only a salted hash
      of it. An empty password is refused.
    DESC
    sensitive true

    munge do |value|
      value.is_a?(Puppet::Pops::Types::PSensitiveType::Sensitive) ? value.unwrap : value
    end

    validate do |value|
      value = value.unwrap if value.is_a?(Puppet::Pops::Types::PSensitiveType::Sensitive)
      raise ArgumentError, 'the password is no String' unless value.is_a?(String)
      raise ArgumentError, 'the password is no valid UTF-8' unless value.valid_encoding?
      problem = PuppetX::Cvclientcfg::Secret.problem(PuppetX::Cvclientcfg::Secret.from_text(value))
      raise ArgumentError, problem if problem
    end
  end

  newparam(:password_file) do
    desc <<~DESC
      A file on the node that holds the password, which the tool reads
      itself (`--password-file`); one final line end is removed. It is read
      here too, only to compare it with the hash `applied_file` keeps.
    DESC

    validate do |value|
      raise ArgumentError, "#{value.inspect} is no absolute path" unless value.is_a?(String) && value.start_with?('/') && !value.include?("\0")
    end
  end

  newparam(:applied_file) do
    desc <<~DESC
      Where the module records what it last applied on the node: the effective
      declaration and a salted hash of the password, mode 0600, in folders it
      makes readable by their owner only; `<applied_file>.lock` beside it
      is the lock of every run. The file and every folder on its path must
      belong to root or to Puppet's user and be closed to writes by others
      (except a folder such as /tmp, root's and sticky), and a file that is
      not such a record is never overwritten: the resource fails instead.
    DESC
    defaultto '/var/lib/cvclientcfg/applied.json'

    validate do |value|
      unless value.is_a?(String) && value.start_with?('/') && !value.end_with?('/') && !value.include?("\0")
        raise ArgumentError, "#{value.inspect} is no absolute path of a file"
      end
    end
  end

  newparam(:executable) do
    desc 'The tool: a name looked up on PATH, or a path.'
    defaultto 'cvclientcfg'

    validate do |value|
      raise ArgumentError, "#{value.inspect} is no program name or path" unless value.is_a?(String) && !value.empty? && !value.include?("\0")
    end
  end

  newparam(:allowed_statuses, array_matching: :all) do
    desc <<~DESC
      Nonzero statuses that do not fail the resource: numbers (`2`, also as
      the String `'2'`) or the names the tool gives statuses
      (`agent_failed`, `account_incomplete`, `missing_group`,
      `invalid_argument`, `invalid_encoding`, `other`). Any other value is
      refused. Status 0 never fails. A configure whose status is not allowed
      fails the resource with the status's name and the library's messages,
      and is not recorded as applied, so the next run configures again.
    DESC
    defaultto []

    validate do |value|
      Array(value).each { |status| PuppetX::Cvclientcfg::Statuses.parse(status) }
    end

    munge do |value|
      Array(value).map { |status| PuppetX::Cvclientcfg::Statuses.parse(status) }
    end
  end

  newparam(:strict, boolean: true, parent: Puppet::Parameter::Boolean) do
    desc <<~DESC
      Fail, and configure nothing, when the tool finds warnings about the
      records (unknown keys, records without effect, overridden records...).
    DESC
    defaultto :false
  end

  newparam(:force, boolean: true, parent: Puppet::Parameter::Boolean) do
    desc <<~DESC
      Configure even after a failed pre-check: the tool adds the record
      `FORCE_CONFIGURE=YES` (`--force`).
    DESC
    defaultto :false
  end

  newparam(:reapply, boolean: true, parent: Puppet::Parameter::Boolean) do
    desc 'Configure on every run, even when the declaration and the password are those last applied.'
    defaultto :false
  end

  validate do
    raise ArgumentError, 'declaration is required' if self[:declaration].nil?
    raise ArgumentError, 'give password or password_file, not both' if self[:password] && self[:password_file]
  end

  # password is sensitive whichever way it came: its own marking, so that
  # Puppet does not warn that a parameter cannot be redacted.
  def set_sensitive_parameters(sensitive_parameters)
    super(sensitive_parameters - [:password])
  end
end
