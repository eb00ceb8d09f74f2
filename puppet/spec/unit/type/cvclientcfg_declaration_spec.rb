# frozen_string_literal: true

require 'spec_helper'

describe Puppet::Type.type(:cvclientcfg_declaration) do
  let(:sensitive) { Puppet::Pops::Types::PSensitiveType::Sensitive }

  def declaration(attributes)
    described_class.new({ name: 'client', declaration: { 'FILESYSTEM' => 'STANDARD' } }.merge(attributes))
  end

  describe 'declaration' do
    [
      { 'FILESYSTEM' => 'STANDARD' },
      { 'CVUSER_NAME' => 'operator', 'NUMBER' => 2, 'RATIO' => 1.5, '' => 'empty key', 'EMPTY' => '' },
      ';FILESYSTEM=STANDARD',
      '|CVUSER_NAME=a;b|JUNK',
      "\nCVUSER_NAME=line\rend\n",
      ';NOTE=CVUSER_PWD=not a key',
      ';CVUSER_PWX=near',
    ].each do |value|
      it "accepts #{value.inspect}" do
        expect(declaration(declaration: value).property(:declaration).declared).to eq(value)
      end
    end

    {
      {} => 'holds no record',
      '' => 'holds no record',
      ';' => 'holds no record',
      ';;;' => 'holds no record',
      ['a', 'b'] => 'not an Array',
      42 => 'a Hash of keys to values or a declaration string',
      { 'A' => true } => 'record 1: the value is no String or number',
      { 'A' => ['x'] } => 'record 1: the value is no String or number',
      { 1 => 'x' } => 'record 1: the key is no String',
      { 'A' => '1', 'B=C' => 'x' } => "record 2: the key holds '='",
      { 'A' => "x\ny" } => 'record 1 holds a line end',
      { "A\r" => 'x' } => 'record 1 holds a line end',
      { 'A' => "x\0" } => 'record 1 holds a NUL character',
      ";A=x\0" => 'holds a NUL character',
      "\xff;A=1".dup.force_encoding('UTF-8') => 'no valid UTF-8',
      { 'A' => '1', 'B' => "\xff".dup.force_encoding('UTF-8') } => 'record 2 is no valid UTF-8',
    }.each do |value, message|
      it "refuses #{value.inspect}" do
        expect { declaration(declaration: value) }.to raise_error(Puppet::Error, %r{#{Regexp.escape(message)}})
      end
    end

    # Which records are the password is the tool's to say, on the agent
    # (the provider fails on its verdict), and cvclientcfg::declaration's
    # when the catalog is compiled: the type keeps no rule of its own.
    [
      { 'CVUSER_PWD' => 'hidden-value' },
      { 'A' => '1', 'cvuser_pwd' => 'hidden-value' },
      ';A=1;CVUSER_PWD=hidden-value',
      ";\tCVUSER_PWDhidden-value",
    ].each do |value|
      it "leaves the password record in #{value.inspect} to the tool's verdict" do
        expect(declaration(declaration: value).property(:declaration).declared).to eq(value)
      end
    end

    it 'is required' do
      expect { described_class.new(name: 'client') }.to raise_error(Puppet::Error, %r{declaration is required})
    end
  end

  describe 'password' do
    maximum = PuppetX::Cvclientcfg::Secret::MAXIMUM_BYTES

    [
      'p',
      "p\n",
      'p;a|s=s w',
      'é' * (maximum / 2),
      'x' * maximum,
      "#{'x' * maximum}\n",
      "#{'x' * maximum}\r\n",
    ].each do |value|
      it "accepts a password of #{value.bytesize} bytes ending in #{value[-2..].inspect}" do
        resource = declaration(password: sensitive.new(value))
        expect(resource[:password]).to eq(value)
        expect(resource.parameter(:password).sensitive).to be(true)
      end
    end

    {
      '' => 'the password is empty',
      "\n" => 'the password is empty',
      "\r\n" => 'the password is empty',
      "p\0w" => 'NUL character',
      'x' * (maximum + 1) => "longer than #{maximum} bytes",
      "#{'x' * (maximum + 1)}\n" => "longer than #{maximum} bytes",
      "#{'é' * (maximum / 2)}x" => "longer than #{maximum} bytes",
      42 => 'no String',
      "pass\xFFword".dup.force_encoding('UTF-8') => 'the password is no valid UTF-8',
    }.each do |value, message|
      it "refuses #{value.to_s.bytesize} bytes (#{value.to_s[0, 3].inspect}...) with #{message.inspect}" do
        expect { declaration(password: value) }.to raise_error(Puppet::Error, %r{#{Regexp.escape(message)}})
      end
    end

    it 'is marked sensitive without a warning, whether it came wrapped or not' do
      resource = declaration(password: 'plain')
      expect(resource).not_to receive(:warning)
      resource.set_sensitive_parameters([:password])
      expect(resource.parameter(:password).sensitive).to be(true)
    end

    it 'goes with password_file only one at a time' do
      expect { declaration(password: 'p', password_file: '/etc/p') }.to raise_error(Puppet::Error, %r{not both})
    end
  end

  describe 'paths and the executable' do
    it 'has the defaults of the collection' do
      resource = declaration({})
      expect(resource[:applied_file]).to eq('/var/lib/cvclientcfg/applied.json')
      expect(resource[:executable]).to eq('cvclientcfg')
      expect([resource[:strict], resource[:force], resource[:reapply], resource[:allowed_statuses]]).to eq([false, false, false, []])
    end

    {
      applied_file: ['relative/applied.json', '/var/lib/', "/a\0b"],
      password_file: ['secret', "/a\0b"],
      executable: ['', "cv\0"],
    }.each do |attribute, values|
      values.each do |value|
        it "refuses #{attribute} #{value.inspect}" do
          expect { declaration(attribute => value) }.to raise_error(Puppet::Error, %r{Parameter #{attribute} failed})
        end
      end
    end

    it 'takes a name or a path as the executable' do
      expect(declaration(executable: '/opt/bin/cvclientcfg')[:executable]).to eq('/opt/bin/cvclientcfg')
    end
  end

  describe 'allowed_statuses' do
    maximum = 2**64 - 1
    {
      [2] => [2],
      ['2', ' 7 '] => [2, 7],
      [0, maximum, maximum.to_s] => [0, maximum, maximum],
      ['account_incomplete', ' other '] => ['account_incomplete', 'other'],
      'agent_failed' => ['agent_failed'],
    }.each do |value, munged|
      it "takes #{value.inspect} as #{munged.inspect}" do
        expect(declaration(allowed_statuses: value)[:allowed_statuses]).to eq(munged)
      end
    end

    [true, -1, maximum + 1, (maximum + 1).to_s, '2x', 'Account_Incomplete', 'incomplete', '', 1.5].each do |value|
      it "refuses #{value.inspect}" do
        expect { declaration(allowed_statuses: [value]) }.to raise_error(Puppet::Error, %r{is no status number \(0 to #{maximum}\) or name})
      end
    end
  end

  describe 'the switches' do
    [:strict, :force, :reapply].each do |switch|
      it "takes #{switch} as a Boolean" do
        expect(declaration(switch => true)[switch]).to be(true)
        expect(declaration(switch => 'false')[switch]).to be(false)
        expect { declaration(switch => 'maybe') }.to raise_error(Puppet::Error)
      end
    end
  end
end
